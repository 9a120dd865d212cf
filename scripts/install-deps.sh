#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the viewer need,
# only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev libjpeg62-turbo-dev libsqlite3-dev sqlite3 zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-translations-l10n fonts-nanum xvfb xauth imagemagick
  python3-dbfread python3-dbf python3-xlrd python3-openpyxl python3-olefile
  # The Windows build of the Qt-free layers and its tests under Wine.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
