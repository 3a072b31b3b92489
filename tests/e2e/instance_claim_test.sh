#!/usr/bin/env bash
# Second starts against a stopped first installer, and session folders that cannot hold the
# claim.
exec python3 "$(dirname "$0")/user/instance_claim.py"
