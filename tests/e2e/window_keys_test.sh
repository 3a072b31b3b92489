#!/usr/bin/env bash
# The frameless main window still answers the system's own keys while the page has the keyboard:
# Alt+Space opens the window manager's window menu, Escape closes it again, and Alt+F4 closes
# the window and so ends the program. Runs on an X server of its own with a window manager
# (Openbox), as a desktop has one.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

e2e_start_xvfb || { echo "not ok - an Xvfb server of its own starts"; exit 1; }
wm_home=$(mktemp -d)
HOME=$wm_home openbox >/dev/null 2>&1 &
wm_pid=$!
finish() {
  e2e_cleanup
  kill "$wm_pid" 2>/dev/null
  wait "$wm_pid" 2>/dev/null
  e2e_stop_xvfb
  rm -rf "$wm_home"
}
trap finish EXIT
if ! e2e_wait_for 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
  echo "not ok - the window manager starts"
  exit 1
fi

# The top-level windows on screen: the program's and the window manager's menus.
viewable() {
  local id n=0
  for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && n=$((n + 1))
  done
  echo "$n"
}

e2e_start_program
if ! main=$(e2e_wait_for 30 e2e_mapped_window main); then
  echo "not ok - the main window appears"
  exit 1
fi
e2e_wait_for 10 e2e_painted "$main"
e2e_check_eq "the main window has the focus" "$(xdotool getwindowfocus)" "$main"
# The page's first control takes the keyboard, as it does for a keyboard user.
xdotool key Tab
shown=$(viewable)

xdotool key alt+space
e2e_check "Alt+Space opens the window menu" e2e_wait_for 3 eval '[ "$(viewable)" -eq $((shown + 1)) ]'
e2e_screenshot window-menu.png
xdotool key Escape
e2e_check "Escape closes the window menu" e2e_wait_for 3 eval '[ "$(viewable)" -eq "$shown" ]'
e2e_check "the program still runs" kill -0 "$E2E_PID"

xdotool key alt+F4
e2e_wait_exit 10
e2e_check_eq "Alt+F4 closes the main window and ends the program with status 0" "$E2E_STATUS" 0
e2e_check_eq "nothing was written to standard error" "$(cat "$E2E_HOME/stderr")" ""
