#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest:
# first the normal build (all layers, windows on Qt's offscreen platform), then
# the Qt-free layers again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the Qt-free layers cross-built for Windows (MinGW-w64) with their tests
# run under Wine, and the Windows ravolin-cli compared with the Linux one.
# The benchmarks (bench/) are not tests and are left out of the normal build
# unless RAVOLIN_BENCH=ON is set: `RAVOLIN_BENCH=ON ./test.sh` builds them too.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVOLIN_BENCH="${RAVOLIN_BENCH:-OFF}"
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAVOLIN_SANITIZE=ON \
      -DRAVOLIN_GUI=OFF -DRAVOLIN_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

windows_start=$SECONDS
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-win -j "$jobs"
windows_built=$SECONDS
ctest --test-dir build-win --output-on-failure -j "$jobs"
tests/windows_parity.sh build/src/cli/ravolin-cli build-win/src/cli/ravolin-cli.exe build-win/wine-prefix
echo "Windows build: $((windows_built - windows_start)) s, its tests under Wine: $((SECONDS - windows_built)) s"
