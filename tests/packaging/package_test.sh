#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, unpacks it into a scratch root, checks that
# every file lands where the desktop looks for it and that the metadata validates, and starts the
# unpacked program under Xvfb until its window shows.
#   package_test.sh BUILD_DIR APP_ID [ARCHITECTURE]   (dpkg's own architecture by default)
# The unpacked program runs through $FOCALE_EMULATOR when it is set (a cross build's qemu).
set -euo pipefail
build=$1 id=$2
fail() { echo "package: $*" >&2; exit 1; }

if [ -z "${FOCALE_INSIDE_X:-}" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
  deb=$(ls "$scratch"/out/focale_*.deb)
  echo "package: built $(basename "$deb"), $(stat -c %s "$deb") bytes"
  architecture=${3:-$(dpkg --print-architecture)}
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] ||
    fail "the package is for $(dpkg-deb -f "$deb" Architecture), not $architecture"
  [[ $deb == *_"$architecture".deb ]] || fail "the package file is not named for $architecture"
  echo "package: $(dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /')"
  for library in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    dpkg-deb -f "$deb" Depends | grep -q "\b$library (>= " || fail "Depends does not name $library"
  done
  # No error and no warning; the package's own overrides say why for each one they hide.
  status=0
  report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
  grep -v 'root privileges' <<<"$report" | sed 's/^/package: lintian: /' || true
  [ "$status" -eq 0 ] || fail "lintian reports errors or warnings"

  root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  for file in usr/bin/focale \
              "usr/share/applications/$id.desktop" \
              "usr/share/icons/hicolor/32x32/apps/$id.png" \
              "usr/share/icons/hicolor/scalable/apps/$id.svg" \
              "usr/share/metainfo/$id.metainfo.xml" \
              usr/share/man/man1/focale.1.gz \
              usr/share/doc/focale/copyright \
              usr/share/doc/focale/changelog.Debian.gz; do
    [ -f "$root/$file" ] || fail "missing /$file"
  done
  [ -x "$root/usr/bin/focale" ] || fail "/usr/bin/focale is not executable"
  [ -x "$root/usr/libexec/focale/focale-reader" ] ||
    fail "/usr/libexec/focale/focale-reader is missing or not executable"
  file "$root/usr/share/icons/hicolor/32x32/apps/$id.png" | grep -q '32 x 32' ||
    fail "the hicolor icon is not 32 x 32"
  hints=$(desktop-file-validate "$root/usr/share/applications/$id.desktop") ||
    fail "desktop entry invalid: $hints"
  [ -z "$hints" ] || fail "desktop-file-validate: $hints"
  appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "metainfo invalid"
  grep -qx "Exec=focale %f" "$root/usr/share/applications/$id.desktop" || fail "Exec is not focale %f"

  FOCALE_INSIDE_X=1 xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" "$0" "$root" "$id"
  echo "package: passed"
  exit 0
fi

# Inside the X server: the unpacked program opens its window.
root=$1
export XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
${FOCALE_EMULATOR:-} "$root/usr/bin/focale" &
pid=$!
window=$(timeout 20 xdotool search --sync --name '^Focale telescopi$' | head -1) || true
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -n "$window" ] || fail "the unpacked program showed no window"
echo "package: the unpacked program opened its window"

# And a frame, through the unpacked reader process: a FITS file of 4 x 3 pixels, made here.
frame=$XDG_RUNTIME_DIR/tiny.fits
{
  for card in "SIMPLE  =                    T" "BITPIX  =                   16" \
              "NAXIS   =                    2" "NAXIS1  =                    4" \
              "NAXIS2  =                    3" "END"; do
    printf '%-80s' "$card"
  done
  printf '%*s' $((2880 - 6 * 80)) ''
  head -c 2880 /dev/zero | tr '\0' '\1'
} >"$frame"
${FOCALE_EMULATOR:-} "$root/usr/bin/focale" "$frame" &
pid=$!
viewer=$(timeout 30 xdotool search --sync --onlyvisible --name '^tiny\.fits$' | head -1) || true
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -n "$viewer" ] || fail "the unpacked program did not show the frame"
echo "package: the unpacked program read a frame through its reader"
