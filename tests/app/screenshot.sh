#!/usr/bin/env bash
# Usage: screenshot.sh PROGRAM SAMPLE FALLBACK_TABLE OUT.png
# Opens the sample table (or the fallback while there is no sample) in the
# main window on a virtual X server and saves a PNG of the window.
set -euo pipefail
command -v xvfb-run >/dev/null 2>&1 || { echo "Xvfb not installed: skipped"; exit 77; }
program=$1 sample=$2 fallback=$3 out=$4
table=$sample
[ -f "$table" ] || table=$fallback
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
base=$(basename "$table" .dbf)
cp "$(dirname "$table")/$base".* "$work/"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$work/$base.dbf" "$out"
test -s "$out"
echo "saved $out"
