#!/usr/bin/env bash
# A user who closes the splash before the hand-over gets the main window at once instead of a
# program running on with no window.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
trap e2e_cleanup EXIT

e2e_start_program
if ! splash=$(e2e_wait_for 15 e2e_mapped_window splash); then
  echo "not ok - the splash window appears"
  exit 1
fi
closed=$(e2e_now_ms)
e2e_close "$splash"
# The splash page never hands over sooner than 1.2 s after it starts.
if main=$(e2e_wait_for 1 e2e_mapped_window main); then
  echo "ok - the main window is shown when the splash is closed early ($(($(e2e_now_ms) - closed)) ms)"
else
  echo "not ok - the main window is shown when the splash is closed early"
  exit 1
fi
e2e_check "the splash is gone" e2e_wait_for 2 eval '! e2e_window splash >/dev/null'
e2e_check_eq "the main window has the focus" "$(xdotool getwindowfocus)" "$main"
e2e_close "$main"
e2e_wait_exit 10
e2e_check_eq "closing the main window then ends the program with status 0" "$E2E_STATUS" 0
