#!/usr/bin/env python3
"""The malicious-archive suite: installs every package of penrift_tests.hostile_packages through
`penrift-invoke install_tool` over a previous copy, and checks for each

- the command's answer, exactly;
- what was written: after success the installed folder holds exactly the expected files,
  after a failure the previous copy is exactly as it was and the registry is untouched;
- that nothing else in the sandbox changed (nothing outside the installed folder, no link
  anywhere) and that the work folder is left empty;
- that one thread and the pool of eight write the same: every case runs with each, and each
  run must meet the same expectations exactly.

    malicious.py PENRIFT_INVOKE

Prints one TAP line per case ("ok - ...", "not ok - ...") and a summary.
"""

from __future__ import annotations

import json
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from penrift_tests import tap
from penrift_tests.hostile_packages import Case, cases, manifest
from penrift_tests.sandbox import Machine, digest, files_of, tree

PREVIOUS = {"CSXS/manifest.xml": manifest(version="1.0.0"), "old-only.txt": b"from the previous version"}


def outside_view(machine: Machine) -> dict[str, str]:
    """The sandbox less what an install may change: the installed folder, the registry
    stand-in and the work folder's contents."""
    target = machine.target().relative_to(machine.root).as_posix()
    registry = machine.registry.relative_to(machine.root).as_posix()
    work = machine.work.relative_to(machine.root).as_posix()
    return {k: v for k, v in tree(machine.root).items()
            if not any(k == p or k.startswith(p + "/") for p in (target, registry))
            and not k.startswith(work + "/") and k != work}


THREADS = (1, 8)  # PENRIFT_UNPACK_WORKERS


def run_case(invoke: Path, case: Case, threads: int) -> tuple[bool, str, str]:
    """Whether the case behaved as expected, its report line, and "ok" or "err"."""
    machine = Machine.create(invoke, threads=threads)
    try:
        (machine.packages / f"{case.id}.zxp").write_bytes(case.build(machine.outside))
        machine.write_copy(PREVIOUS)
        before = outside_view(machine)
        answer = machine.install(f"{case.id}.zxp")
        problems = []
        if answer != case.answer:
            problems.append(f"answer {json.dumps(answer)}, expected {json.dumps(case.answer)}")
        installed = files_of(machine.target())
        if "ok" in answer:
            written = f"wrote {len(installed)} files ({sum(machine_sizes(machine).values())} bytes)"
            expected = {k: digest(v) for k, v in case.files.items()}
            if installed != expected:
                problems.append(f"installed files {sorted(installed)}, expected {sorted(expected)}")
        else:
            written = "kept the previous copy"
            if installed != {k: digest(v) for k, v in PREVIOUS.items()}:
                problems.append(f"previous copy changed: {sorted(installed)}")
            if machine.registry.exists():
                problems.append("registry written after a failure")
        changed = diff(before, outside_view(machine))
        if changed:
            problems.append("changed outside the installed folder: " + ", ".join(changed[:6]))
        if machine.leftovers():
            problems.append("work folder not empty: " + ", ".join(machine.leftovers()[:4]))
        if machine.links():
            problems.append("links created: " + ", ".join(machine.links()[:4]))
        outcome = "ok " if "ok" in answer else "err"
        detail = json.dumps(answer.get("err")) if "err" in answer else ""
        line = f"{case.id} ({threads} thread{'s' if threads > 1 else ''}): {outcome} {detail} {written}; " + (
            "nothing outside" if not changed else "WROTE OUTSIDE")
        if problems:
            return False, line + "\n      " + "\n      ".join(problems), outcome.strip()
        return True, line, outcome.strip()
    except Exception as error:  # a broken case is a failed case, with its reason
        return False, f"{case.id} ({threads} threads): {type(error).__name__}: {error}", "broken"
    finally:
        machine.remove()


def machine_sizes(machine: Machine) -> dict[str, int]:
    root = machine.target()
    return {p.relative_to(root).as_posix(): p.stat().st_size
            for p in root.rglob("*") if p.is_file() and not p.is_symlink()}


def diff(before: dict[str, str], after: dict[str, str]) -> list[str]:
    return sorted(f"{'+' if k not in before else '-' if k not in after else '~'}{k}"
                  for k in set(before) | set(after) if before.get(k) != after.get(k))


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: malicious.py PENRIFT_INVOKE", file=sys.stderr)
        return 2
    invoke = Path(sys.argv[1]).resolve()
    all_cases = cases()
    runs = [(case, threads) for case in all_cases for threads in THREADS]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda run: run_case(invoke, *run), runs))
    passed = sum(1 for ok, _, _ in results if ok)
    for ok, line, _ in results:
        tap.check(line, ok)
    installed = sum(1 for _, _, outcome in results if outcome == "ok")
    refused = sum(1 for _, _, outcome in results if outcome == "err")
    print(f"malicious archives: {len(all_cases)} tried with {' and '.join(map(str, THREADS))} "
          f"threads; answers: {installed} installed (unsafe entries skipped), {refused} refused; "
          f"{passed} runs behaved exactly as expected and stayed contained, "
          f"{len(runs) - passed} failed")
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
