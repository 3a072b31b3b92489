#!/usr/bin/env bash
# A designer's first start, installing through the interface itself.
exec python3 -B "$(dirname "$0")/user/user_install.py"
