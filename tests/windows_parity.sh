#!/usr/bin/env bash
# The Windows ravolin-cli (run under Wine) against the Linux one on the same
# work: a table with a Korean name is read, filtered, sorted, edited (update,
# apply, delete, pack), checked and exported, each build on its own copy;
# every output, exit status and resulting file must be the same bytes, and
# the spreadsheets the same cells when read back with Debian's Python.
#
#   tests/windows_parity.sh LINUX_CLI WINDOWS_CLI_EXE WINE_PREFIX
set -euo pipefail
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
export RAVOLIN_WINEPREFIX=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../cmake/wine-run.sh
fixtures=$here/fixtures/xbase

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One step for both builds: `step NAME ARGS...` runs `ravolin-cli ARGS...`
# in each build's folder and keeps its output, error and status.
step() {
  local name=$1
  shift
  for side in linux windows; do
    local status=0
    if [ "$side" = linux ]; then
      (cd "$work/$side" && "$linux_cli" "$@" >"../$side.$name.out" 2>"../$side.$name.err") || status=$?
    else
      (cd "$work/$side" && "$wine_run" "$windows_cli" "$@" >"../$side.$name.out" 2>"../$side.$name.err") || status=$?
    fi
    echo "$status" >"$work/$side.$name.status"
  done
  # A system's own error text (after the last ': ') may differ.
  for side in linux windows; do
    sed -i 's/\(cannot open [^:]*\): .*/\1: (system message)/' "$work/$side.$name.err"
  done
  for part in out err status; do
    if ! cmp -s "$work/linux.$name.$part" "$work/windows.$name.$part"; then
      echo "windows_parity: '$name' differs in its $part:" >&2
      diff <(head -c 2000 "$work/linux.$name.$part") <(head -c 2000 "$work/windows.$name.$part") >&2 || true
      exit 1
    fi
  done
}

for side in linux windows; do
  mkdir -p "$work/$side"
  cp "$fixtures/cust_cdx.dbf" "$work/$side/고객 명단.dbf"
  cp "$fixtures/cust_cdx.fpt" "$work/$side/고객 명단.fpt"
  cp "$fixtures/cust_cdx.cdx" "$work/$side/고객 명단.cdx"
  printf '%s\n' '{"op":"update","recno":5,"values":{"NAME":"홍길동","CITY":"부산"}}' \
    '{"op":"append","values":{"CUSTNO":9001,"NAME":"똠방각하","CITY":"서울","PRICE":12.5}}' \
    '{"op":"delete","recno":7}' >"$work/$side/편집.jsonl"
done

table="고객 명단.dbf"
step info info "$table"
step dump dump "$table" --format jsonl
step filter dump "$table" --filter 'CITY = "서울" .and. PRICE > 100' --order 'NAME' --descending
step count count "$table" --filter 'NAME like "%김%"'
step find find "$table" "서울"
step memo memo "$table" 1 NOTE
step update update "$table" 3 NAME=김철수 CITY=대구
step apply apply "$table" 편집.jsonl
step after dump "$table" --all
step check check "$table"
step xlsx export "$table" 결과.xlsx --filter 'CITY = "서울"'
step xls export "$table" 결과.xls --order 'CITY + NAME'
step pack pack "$table"
step packed dump "$table" --format csv
step missing count 없는표.dbf
step badfilter count "$table" --filter 'NAME = '

for file in "고객 명단.dbf" "고객 명단.fpt" "고객 명단.cdx"; do
  cmp "$work/linux/$file" "$work/windows/$file" || { echo "windows_parity: $file differs" >&2; exit 1; }
done
/usr/bin/python3 - "$work" <<'EOF'
import sys, openpyxl, xlrd
work = sys.argv[1]
def xlsx(path):
    return [[c for c in row] for row in openpyxl.load_workbook(path, read_only=True).active.iter_rows(values_only=True)]
def xls(path):
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    return [sheet.row_values(r) for r in range(sheet.nrows)]
for name, read in (("결과.xlsx", xlsx), ("결과.xls", xls)):
    a, b = read(f"{work}/linux/{name}"), read(f"{work}/windows/{name}")
    if a != b or len(a) < 2:
        sys.exit(f"windows_parity: {name} differs ({len(a)} and {len(b)} rows)")
EOF
echo "windows_parity: the Windows ravolin-cli agrees with the Linux one"
