#!/usr/bin/env bash
# The installer started twice at once: both windows install, each summary tells the truth.
exec python3 "$(dirname "$0")/user/two_installers.py" at-once
