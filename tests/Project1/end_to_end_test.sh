#!/usr/bin/env bash
# The real program in a real X server with a window manager: types the first example, presses
# the button with Space, reads the result back through the clipboard, checks the window's outer
# geometry, saves a screenshot, opens a reading hint's tooltip for another, and closes the window
# with Alt+F4. Then once under a dark desktop palette, for a screenshot, and once on a screen of
# 144 dpi, where the window must come out 1.5 times as large.
#   end_to_end_test.sh PROGRAM GRAB_SCREEN OUTPUT_DIR
# Both programs run through $FOCALE_EMULATOR when it is set (a cross build's qemu).
set -euo pipefail
program=$1 grab=$2 out=$3
mkdir -p "$out"

if [ -z "${FOCALE_INSIDE_X:-}" ]; then
  export FOCALE_INSIDE_X=1
  exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -noreset" "$0" "$@"
fi

fail() { echo "end-to-end: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR=$(mktemp -d)
openbox --sm-disable >"$out/openbox.log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# Openbox sets the active window (to none) only once its start-up is over and it manages windows.
for _ in $(seq 100); do xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -q window && break; sleep 0.1; done
sleep 0.5

# Starts the program, in the environment given as NAME=VALUE arguments, and waits until its window
# is framed and active: sets pid and window.
start_program() {
  env "$@" ${FOCALE_EMULATOR:-} "$program" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --name '^Focale telescopi$' | head -1)
  [ -n "$window" ] || fail "no window"
  timeout 10 bash -c "until xprop -id $window _NET_FRAME_EXTENTS | grep -q '='; do sleep 0.1; done" ||
    fail "the window manager gave the window no frame"
  xdotool windowactivate --sync "$window"
  sleep 0.5
}

# Sets x, y, w, h (client area) and left, right, top, bottom (frame) of the window.
measure_window() {
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/{print "x="$4} /Absolute upper-left Y/{print "y="$4} /Width:/{print "w="$2} /Height:/{print "h="$2}')"
}

# Copies the selected text of Edit10 and prints it. The program handles the keys in order, but in
# its own time: wait for the clipboard to change.
copy_edit10() {
  printf '' | xclip -selection clipboard
  xdotool key ctrl+c
  local text=
  for _ in $(seq 50); do
    text=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$text" ] && break
    sleep 0.1
  done
  printf '%s' "$text"
}

close_program() {
  xdotool key alt+F4
  timeout 10 bash -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done" ||
    fail "still running after Alt+F4"
  wait "$pid" || fail "exited with status $?"
}

# Types the first example from Edit1, which has the focus at start, presses the button with Space
# and checks the result: Tab walks the fields, Edit9 (it keeps 0.0074), Button1, Edit10, whose
# whole text it selects.
press_first_example() {
  for text in 10 20 100 100 10.1 20 586.5 100; do
    xdotool type --delay 20 "$text"
    xdotool key Tab
  done
  xdotool key Tab space Tab
  result=$(copy_edit10)
  [ "$result" = "2063" ] || fail "$1: Edit10 holds '$result', not 2063"
}

start_program
press_first_example "typed"

# With the mouse: a larger pixel in Edit9, then a click on "Calcola focale" at its stored place.
measure_window
xdotool mousemove $((x + 104 + 60)) $((y + 192 + 10)) click 1
xdotool key ctrl+a
xdotool type --delay 20 0.009
xdotool mousemove $((x + 104 + 64)) $((y + 224 + 12)) click 1
xdotool key Tab            # from Button1 to Edit10
result=$(copy_edit10)
[ "$result" = "2509" ] || fail "after the click Edit10 holds '$result', not 2509"

# Outer geometry: client area plus the frame the window manager reports.
outer="$((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom))"
echo "end-to-end: client ${x},${y} ${w}x${h}, frame $left $right $top $bottom, outer $outer"
[ "$outer" = "267,111 338x336" ] || fail "outer geometry $outer, not 267,111 338x336"

${FOCALE_EMULATOR:-} "$grab" "$out/window.png" $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
echo "end-to-end: screenshot in $out/window.png"

# A decimal comma in the second star's Dec: marked once the focus leaves the field, and the
# pointer resting on the field opens its tooltip, the hint first.
xdotool mousemove $((x + 168 + 56 + 20)) $((y + 16 + 48 + 10)) click 1
xdotool key ctrl+a
xdotool type --delay 20 "20,5"
xdotool key Tab
xdotool mousemove $((x + 168 + 56 + 24)) $((y + 16 + 48 + 12))
tooltip=
for _ in $(seq 50); do
  tooltip=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window" | head -1) &&
    [ -n "$tooltip" ] && break
  sleep 0.1
done
[ -n "$tooltip" ] || fail "no tooltip over the marked field"
sleep 0.3
${FOCALE_EMULATOR:-} "$grab" "$out/hint.png" $((x - left)) $((y - top)) $((w + left + right + 200)) $((h + top + bottom))
echo "end-to-end: a reading hint's tooltip in $out/hint.png"
close_program

# A dark desktop palette, as a KDE session's colour scheme gives it: the result stays black on
# lime.
dark=$(mktemp -d)
cat >"$dark/kdeglobals" <<'COLOURS'
[Colors:Window]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:View]
BackgroundNormal=35,38,41
ForegroundNormal=239,240,241
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
COLOURS
start_program XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 XDG_CONFIG_HOME="$dark" \
  QT_LOGGING_RULES=qt.qpa.theme.dbus=false
press_first_example "under the dark palette"
xdotool key shift+Tab      # off the result, so that its selection does not hide the colours
sleep 0.3
measure_window
${FOCALE_EMULATOR:-} "$grab" "$out/window-dark.png" $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
echo "end-to-end: under a dark palette in $out/window-dark.png"
close_program

# A denser screen: Qt takes the density from Xft.dpi and scales by 144 / 96.
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t144\n')"
start_program
measure_window
outer="$((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom))"
echo "end-to-end: at 144 dpi, client ${x},${y} ${w}x${h}, outer $outer"
# 1.5 times 267,111 338x336, give or take the rounding to whole pixels.
for pair in "$((x - left)) 400" "$((y - top)) 166" "$((w + left + right)) 507" "$((h + top + bottom)) 504"; do
  read -r actual expected <<<"$pair"
  [ $((actual - expected)) -le 2 ] && [ $((expected - actual)) -le 2 ] ||
    fail "at 144 dpi the outer geometry is $outer, not 1.5 times 267,111 338x336"
done
${FOCALE_EMULATOR:-} "$grab" "$out/window-144dpi.png" $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
close_program
echo "end-to-end: passed"
