#!/usr/bin/env bash
# The check and removing tools: on the command line, and in the window.
exec python3 -B "$(dirname "$0")/user/check_remove.py"
