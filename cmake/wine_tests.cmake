# GoogleTest for the Windows cross build: built here from Debian's source
# (/usr/src/googletest, package googletest), as the system's libgtest is
# Linux-only. The targets keep the names find_package(GTest) gives.
set(RAVOLIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${RAVOLIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Under Wine every process start costs a good part of a second, so each
# test program is one CTest test (all its cases in one run) instead of one
# test per case as gtest_discover_tests makes on Linux. The layers' own
# CMakeLists call gtest_discover_tests either way; here it means this.
# Arguments after the target (DISCOVERY_TIMEOUT, PROPERTIES) concern the
# discovery and are not needed.
function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES TIMEOUT 900)
endfunction()
