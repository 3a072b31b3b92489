#!/usr/bin/env bash
# Another installer hangs while it holds the install lock: the command line and a window wait
# a bounded time, say so, and stay in the user's hands.
python3 "$(dirname "$0")/user/lock_wait.py" command-line
first=$?
python3 "$(dirname "$0")/user/lock_wait.py" window
second=$?
[ "$first" -eq 0 ] && [ "$second" -eq 0 ]
