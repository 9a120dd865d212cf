#!/bin/sh
# Runs a Windows program under Wine in a prefix kept inside the build folder
# (RAVOLIN_WINEPREFIX, else ./wine-prefix under the working directory's
# build folder), creating it once: the first caller builds it while the
# others wait on the lock folder.
set -e
prefix=${RAVOLIN_WINEPREFIX:-}
if [ -z "$prefix" ]; then
  # CTest runs each test from its folder in the build tree; the prefix lives
  # beside CMakeCache.txt.
  dir=$(pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(pwd)
  prefix=$dir/wine-prefix
fi
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko prompts: the prefix only runs
# console programs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/.ravolin-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  if mkdir "$prefix.lock" 2>/dev/null; then
    trap 'rmdir "$prefix.lock"' EXIT
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$prefix/.ravolin-ready"
    rmdir "$prefix.lock"
    trap - EXIT
  else
    while [ ! -f "$prefix/.ravolin-ready" ] && [ -d "$prefix.lock" ]; do sleep 1; done
  fi
fi
# The server Wine starts on first use outlives the program by a few seconds
# and would inherit its standard output and error: whoever reads them (CTest)
# would wait for the server too. Started here, it holds none of them (when
# one already runs this returns at once).
wineserver -p5 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
