#!/usr/bin/env bash
# A second start brings the running installer to the front and ends.
exec python3 "$(dirname "$0")/user/second_start.py"
