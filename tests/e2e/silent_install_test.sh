#!/usr/bin/env bash
# Silent installs and the tool list without a display, as a deployment tool runs them.
exec python3 "$(dirname "$0")/user/silent_install.py"
