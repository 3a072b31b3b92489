"""TAP lines for the Windows layer's Python checks: "ok - name" or "not ok - name: why"."""

failed = 0


def check(name: str, ok: bool, why: str = "") -> None:
    global failed
    if ok:
        print(f"ok - {name}")
    else:
        failed += 1
        print(f"not ok - {name}: {why}")
