#!/usr/bin/env bash
# The Windows ravolin-cli under Wine against the Linux one, in the same run,
# on the 1,000,000-record benchmark table (big_table.h): dump to a file,
# count with a filter, and apply of 10,000 updates (each build on its own
# copy). Prints each time and the ratio Windows/Linux, so a slowdown in the
# Windows platform layer (or in Wine) shows.
#
#   bench/windows_cli_bench.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
# LINUX_BUILD_DIR needs ravolin-cli and make_big_table (RAVOLIN_BENCH=ON);
# WINDOWS_BUILD_DIR the cross-built ravolin-cli.exe (cmake/mingw-w64-x86_64.cmake).
set -euo pipefail
linux_build=$(realpath "$1")
windows_build=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
export RAVOLIN_WINEPREFIX=$windows_build/wine-prefix
wine_run=$here/../cmake/wine-run.sh
linux_cli=$linux_build/src/cli/ravolin-cli
windows_cli=$windows_build/src/cli/ravolin-cli.exe

big=${RAVOLIN_BIG_TABLE:-$linux_build/bench/big/big.dbf}
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt 125000000 ]; then
  mkdir -p "$(dirname "$big")"
  "$linux_build/bench/make_big_table" "$big" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in linux windows; do
  mkdir -p "$work/$side"
  cp "${big%.dbf}".* "$work/$side/"
done
# 10,000 updates spread over the table, the same for both builds.
awk 'BEGIN { for (i = 0; i < 10000; i++) printf "{\"op\":\"update\",\"recno\":%d,\"values\":{\"QTY\":%d,\"NAME\":\"갱신 %d\"}}\n", (i * 7919) % 1000000 + 1, i % 1000, i }' \
  >"$work/updates.jsonl"

# Wall seconds of one run of the command (output to a file).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/out" 2>"$work/err"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# Starting Wine itself (its server, the prefix) is paid once before timing.
"$wine_run" "$windows_cli" --help >/dev/null

filter='CITY = "서울" .and. QTY > 500'
printf '%-8s %10s %10s %8s\n' step linux windows ratio
for step in dump count apply; do
  case $step in
    dump) args=(dump big.dbf --format csv) ;;
    count) args=(count big.dbf --filter "$filter") ;;
    apply) args=(apply big.dbf ../updates.jsonl) ;;
  esac
  l=$(cd "$work/linux" && seconds "$linux_cli" "${args[@]}")
  w=$(cd "$work/windows" && seconds "$wine_run" "$windows_cli" "${args[@]}")
  printf '%-8s %9.2fs %9.2fs %8.2f\n' "$step" "$l" "$w" "$(echo "$w / $l" | bc -l)"
done
cmp -s "$work/linux/big.dbf" "$work/windows/big.dbf" || echo "note: the tables differ after apply" >&2
