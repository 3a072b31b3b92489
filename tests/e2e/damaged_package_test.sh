#!/usr/bin/env bash
# A damaged package among the shipped ones, and an installed copy that is not UTF-8.
exec python3 -B "$(dirname "$0")/user/damaged_package.py"
