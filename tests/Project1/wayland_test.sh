#!/usr/bin/env bash
# The real program on a Wayland-only session: a headless weston compositor, no X display. The
# window must open and stay open (a missing platform plugin aborts at once), then close cleanly
# when asked to. Skips (77) where weston is not installed.
#   wayland_test.sh PROGRAM
# The program runs through $FOCALE_EMULATOR when it is set (a cross build's qemu).
set -euo pipefail
program=$1
command -v weston >/dev/null || { echo "wayland: weston is not installed, skipped"; exit 77; }

fail() { echo "wayland: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
socket=focale-test-$$
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  >"$XDG_RUNTIME_DIR/weston.log" 2>&1 &
compositor=$!
trap 'kill $compositor $pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
pid=
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start: $(cat "$XDG_RUNTIME_DIR/weston.log")"

env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" \
  ${FOCALE_EMULATOR:-} "$program" >"$XDG_RUNTIME_DIR/focale.log" 2>&1 &
pid=$!
sleep 5
kill -0 "$pid" 2>/dev/null || fail "the program ended at once: $(cat "$XDG_RUNTIME_DIR/focale.log")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
# Ended by the signal (143), not by a crash.
[ "$status" -eq 143 ] || [ "$status" -eq 0 ] || fail "the program ended with status $status"
if grep -qi "could not\|failed to" "$XDG_RUNTIME_DIR/focale.log"; then
  fail "the program complained: $(cat "$XDG_RUNTIME_DIR/focale.log")"
fi
echo "wayland: the window opened and stayed open under a Wayland-only session"
