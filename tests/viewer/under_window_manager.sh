#!/usr/bin/env bash
# Runs a window test in this X server with a window manager, as on a desktop: windows then take
# the focus and the keyboard's shortcuts reach them.
#   under_window_manager.sh PROGRAM [ARGUMENT...]
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill "$manager" 2>/dev/null || true' EXIT
# Until it has taken the screen.
for _ in $(seq 50); do
  xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -q window && break
  sleep 0.1
done
"$@"
