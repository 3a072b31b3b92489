"""TAP lines, the form every layer reports in: "ok - name" or "not ok - name: why"."""

failures = 0


def check(name: str, ok, why: str = "") -> bool:
    """Prints the case's line and answers whether it passed; a failure counts for status()."""
    global failures
    if ok:
        print(f"ok - {name}", flush=True)
    else:
        failures += 1
        print(f"not ok - {name}{': ' + why if why else ''}", flush=True)
    return bool(ok)


def status() -> int:
    """The exit status of a script whose cases were all reported through check()."""
    return 1 if failures else 0
