#!/usr/bin/env bash
# --help and --version answer on the terminal and exit with status 0, an unknown option with 2,
# with no display at all.
#   command_line_test.sh VERSION PROGRAM
# The program runs through $FOCALE_EMULATOR when it is set (a cross build's qemu).
set -euo pipefail
version=$1 program=$2
fail() { echo "command line: $*" >&2; exit 1; }
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ${FOCALE_EMULATOR:-} "$program")

out=$("${no_display[@]}" --version) || fail "--version exited with status $?"
[ "$out" = "Focale telescopi $version" ] || fail "--version printed '$out'"
out=$("${no_display[@]}" --help) || fail "--help exited with status $?"
grep -q -- '--version' <<<"$out" || fail "--help printed '$out'"
status=0
err=$("${no_display[@]}" -x 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "-x exited with status $status"
grep -q -- 'opzione sconosciuta «-x»' <<<"$err" || fail "-x printed '$err'"
echo "command line: --version, --help and an unknown option answered without a display"
