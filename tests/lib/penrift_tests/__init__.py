"""The Python side of the test layers: TAP lines (tap), a user's machine in a temporary folder
(sandbox), ZIP archives written field by field (zipwriter), the hostile packages and what
installing each must do (hostile_packages), and the desktop seen from outside the program:
an X server of its own, the program's windows, keys, screenshots and OCR (desktop).

The layers' runners put tests/lib on PYTHONPATH; a script run by hand needs the same:
    PYTHONPATH=tests/lib python3 tests/e2e/lock_wait.py window
"""
