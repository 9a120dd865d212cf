# Fails when a POSIX header or call appears in the layers above the
# platform seams (src/app, src/viewers, src/structure, src/ui, src/export):
# they reach the system only through engine/base/platform_file.h,
# common/utf8_path.h and Qt, so that they build for Windows unchanged.
#
#   cmake -DRAVOLIN_ROOT=<source dir> -P cmake/check_no_posix.cmake
if(NOT RAVOLIN_ROOT)
  message(FATAL_ERROR "check_no_posix: give -DRAVOLIN_ROOT=<source dir>")
endif()

set(folders src/app src/viewers src/structure src/ui src/export)
set(headers
  "unistd\\.h" "fcntl\\.h" "sys/[a-z_]+\\.h" "dirent\\.h" "signal\\.h" "pwd\\.h" "grp\\.h"
  "dlfcn\\.h" "spawn\\.h" "termios\\.h" "poll\\.h" "pthread\\.h" "iconv\\.h" "langinfo\\.h"
  "libgen\\.h" "glob\\.h" "fnmatch\\.h" "syslog\\.h" "netdb\\.h" "arpa/[a-z_]+\\.h" "netinet/[a-z_]+\\.h")
set(calls
  fork vfork execv execvp execl waitpid pipe popen pclose mkstemp mkdtemp mkfifo umask chmod fchmod
  chown unlink rmdir fsync fdatasync ftruncate flock fcntl getpid getppid getuid geteuid isatty
  readlink realpath symlink mmap munmap sigaction kill pread pwrite lseek opendir readdir closedir
  dup dup2 renameat2 localtime_r gmtime_r strerror_r memmem)

set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources "${RAVOLIN_ROOT}/${folder}/*.cpp" "${RAVOLIN_ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines)
    file(RELATIVE_PATH shown "${RAVOLIN_ROOT}" "${source}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      # Comments say what they like.
      string(REGEX REPLACE "//.*$" "" code "${line}")
      foreach(header IN LISTS headers)
        if(code MATCHES "^[ \t]*#[ \t]*include[ \t]*<${header}>")
          string(APPEND faults "${shown}:${number}: POSIX header: ${line}\n")
        endif()
      endforeach()
      foreach(call IN LISTS calls)
        # A call of the C library's function: `name(` or `::name(`, not a
        # member (`.name(`, `->name(`) or part of a longer name.
        if(code MATCHES "(^|[^A-Za-z0-9_.>:]|[^A-Za-z0-9_]::)${call}[ \t]*\\(")
          string(APPEND faults "${shown}:${number}: POSIX call ${call}(): ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "POSIX outside the platform layer:\n${faults}")
endif()
message(STATUS "no POSIX header or call in ${folders}")
