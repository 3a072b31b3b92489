#!/usr/bin/env bash
# The windows fit small and scaled screens.
exec python3 "$(dirname "$0")/user/window_fit.py"
