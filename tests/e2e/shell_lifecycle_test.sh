#!/usr/bin/env bash
# The program's windows through one ordinary start: the splash alone at first, on top and
# without a taskbar button; the hand-over to the main window; closing it ends the program.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
trap e2e_cleanup EXIT

e2e_start_program
if ! splash=$(e2e_wait_for 15 e2e_mapped_window splash); then
  echo "not ok - the splash window appears"
  exit 1
fi
e2e_check "only the splash is mapped at start" eval '! e2e_mapped_window main >/dev/null'
state=$(e2e_wm_state "$splash")
e2e_check "the splash is kept above other windows" grep -q _NET_WM_STATE_ABOVE <<<"$state"
e2e_check "the splash has no taskbar button" grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$state"
read -r _ _ w h < <(e2e_geometry "$splash")
e2e_check_eq "the splash is 460 x 300" "$w x $h" "460 x 300"
hints=$(e2e_size_hints "$splash")
e2e_check "the splash cannot be resized" eval 'grep -q "minimum size: 460 by 300" <<<"$hints" &&
  grep -q "maximum size: 460 by 300" <<<"$hints"'
e2e_check "the splash is centred" e2e_centred "$splash"
e2e_check "the splash page is painted" e2e_wait_for 10 e2e_painted "$splash"
e2e_screenshot shell-splash.png

# The splash page hands over once its update pass is done.
if ! main=$(e2e_wait_for 15 e2e_mapped_window main); then
  echo "not ok - the main window appears after the hand-over"
  exit 1
fi
e2e_check "the splash is gone with the hand-over" e2e_wait_for 2 eval '! e2e_window splash >/dev/null'
read -r _ _ w h < <(e2e_geometry "$main")
e2e_check_eq "the main window is 760 x 640" "$w x $h" "760 x 640"
e2e_check "the main window cannot be made smaller than 680 x 560" \
  grep -q "minimum size: 680 by 560" < <(e2e_size_hints "$main")
e2e_check "the main window is centred" e2e_centred "$main"
e2e_check_eq "the main window has the focus" "$(xdotool getwindowfocus)" "$main"
e2e_check "the main window has a taskbar button and is not kept above" \
  eval '! grep -qE "SKIP_TASKBAR|_ABOVE" < <(e2e_wm_state "$main")'
e2e_check "the main page is painted" e2e_wait_for 10 e2e_painted "$main"
e2e_screenshot shell-main.png

e2e_close "$main"
e2e_wait_exit 10
e2e_check_eq "closing the main window ends the program with status 0" "$E2E_STATUS" 0
e2e_check_eq "nothing was written to standard error" "$(cat "$E2E_HOME/stderr")" ""
