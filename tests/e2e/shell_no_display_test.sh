#!/usr/bin/env bash
# Without a display the program says why it cannot run and fails.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

for display in "" ":404"; do
  message=$(env -u WAYLAND_DISPLAY DISPLAY="$display" "$E2E_PROGRAM" 2>&1 >/dev/null)
  status=$?
  expected="error while running Penrift Installer: cannot open display${display:+ $display}"
  e2e_check_eq "without display '${display}' the program explains" "$message" "$expected"
  e2e_check "without display '${display}' the program fails" [ "$status" -ne 0 ]
done
