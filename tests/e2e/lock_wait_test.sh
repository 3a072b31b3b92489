#!/usr/bin/env bash
# Another installer hangs while it holds the install lock: the command line and a window wait
# a bounded time, say so, and stay in the user's hands; a window closed while it installs
# finishes that tool and ends.
status=0
for mode in command-line window close-while-installing; do
  python3 "$(dirname "$0")/user/lock_wait.py" "$mode" || status=1
done
exit "$status"
