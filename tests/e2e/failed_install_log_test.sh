#!/usr/bin/env bash
# The log line of an install that fails through the window.
exec python3 "$(dirname "$0")/user/failed_install_log.py"
