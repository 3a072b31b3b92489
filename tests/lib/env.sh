# Sourced by the layers' runners: the test library (tests/lib) on Python's path, and no
# __pycache__ left in the work tree.
export PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1
