#!/usr/bin/env bash
# The installer started again while it installs: both windows install, both tell the truth.
exec python3 "$(dirname "$0")/user/two_installers.py" during
