#!/usr/bin/env bash
# Real pictures and observatory files for the tests, from Debian's packages, unpacked (never
# installed) under build/real-data: stellarium-data's nebula pictures with their sky positions,
# and the FITS files and WCS headers that astropy and astroquery test themselves on. Nothing of
# them is committed; a second run finds them there.
set -euo pipefail
cd "$(dirname "$0")/.."
target=build/real-data
packages=(stellarium-data python3-astropy python3-astroquery)
if [[ -f $target/.unpacked ]]; then
  echo "== Real data already in $target"
  exit 0
fi
echo "== Fetching ${packages[*]} (about 300 MB) into $target, unpacked, not installed"
mkdir -p "$target/debs"
download() { (cd "$target/debs" && apt-get download -q "${packages[@]}"); }
if ! download; then
  # A fresh machine's package lists may not be there yet.
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" apt-get update -q
  download
fi
for deb in "$target"/debs/*.deb; do
  dpkg-deb -x "$deb" "$target"
done
rm -rf "$target/debs"
touch "$target/.unpacked"
