#!/usr/bin/env bash
# Installs what is missing, builds, and opens the bundled sample table.
# Any arguments are passed on instead of the sample table's path.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

table="${1:-samples/sample.dbf}"
if [ -x build/src/app/ravolin ]; then
  exec build/src/app/ravolin "$table"
fi
build/src/cli/ravolin-cli info "$table"
build/src/cli/ravolin-cli dump "$table"
