"""Times penrift-invoke install_tool, with its thread pool and with one thread, into an empty
extensions folder (fresh) and over the package's own previous copy (replacing), against
bsdtar, unzip and a parallel copy of the unpacked tree (the floor: files created by several
processes, nothing inflated) for a fresh install, and `rm -rf` of the old tree then bsdtar
for a replacing one; measures peak memory for a small and a large package and for one of
50,000 entries with one thread and with the pool.

    install.py PENRIFT_INVOKE [TODAYS_PENRIFT_INVOKE]

A second penrift-invoke (an older build) is timed too, with its own ratio. Every round runs
each contender once, in turn, on the same package and disk; a figure is the median of the
rounds' ratios to the baseline in the same round, with their lowest and highest.
BENCH_RUNS sets the rounds (5), BENCH_WORKERS the pool's threads and the copy floor's
processes (8).
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from dataclasses import replace
from pathlib import Path

from penrift_tests import sandbox

INVOKE = os.path.abspath(sys.argv[1])
TODAY = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
WORKERS = int(os.environ.get("BENCH_WORKERS", "8"))
MANIFEST = ('<ExtensionManifest ExtensionBundleId="com.penrift.bench" '
            'ExtensionBundleName="Bench" ExtensionBundleVersion="1.0.0">'
            '<Host Name="ILST" Version="[25.0,99.9]"/></ExtensionManifest>')
POOL, ONE = "penrift, pool", "penrift, 1 thread"
BSDTAR, RM_BSDTAR, FLOOR = "bsdtar", "rm -rf + bsdtar", f"{WORKERS} x cp (floor)"
REPLACE_FLOOR = f"{WORKERS} x rm + {WORKERS} x cp (floor)"
# The pool's ratio to the baseline at most: fresh, replacing.
TARGETS = {"5,000 x 40 kB": (0.22, 0.3), "50,000 x 4 kB": (0.25, 0.35), "4 x 50 MB": (None, None)}
FLOOR_TARGET = 1.6  # the fresh pool at most this many times the copy floor (50,000 x 4 kB)
MEMORY_TARGET_MIB = 8  # a 400 MB package at most this much above a 20 MB one
MEMORY_POOL_TARGET = 1.25  # 50,000 entries with the pool at most this many times one thread


def write_package(path, files):
    """files: an iterable of (name, bytes); every entry deflated, like a real .zxp."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("CSXS/manifest.xml", MANIFEST)
        for name, data in files:
            z.writestr(name, data)


def many_small(rng, count, size, per_folder):
    """Half of the files compressible text, half random bytes."""
    words = b"path anchor stroke fill swatch layer artboard glyph kerning "
    text = (words * (size // len(words) + 1))[:size]
    for i in range(count):
        data = text if i % 2 == 0 else rng.randbytes(size)
        yield f"assets/{i // per_folder:03d}/file{i:05d}.bin", data


def few_large(rng, count, size):
    for i in range(count):
        yield f"media/part{i}.bin", rng.randbytes(size)


def timed(command, env=None, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env, cwd=cwd, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def in_parallel(commands, cwd=None):
    processes = [subprocess.Popen(command, cwd=cwd) for command in commands]
    if any(p.wait() != 0 for p in processes):
        raise RuntimeError(f"{commands[0][0]} failed")


def parallel_remove(tree):
    """The tree removed by WORKERS rm processes at once, each a share of its folders two
    levels down, then what is left; answers the seconds taken."""
    start = time.perf_counter()
    parts = [os.path.join(tree, top, below) for top in sorted(os.listdir(tree))
             if os.path.isdir(os.path.join(tree, top))
             for below in sorted(os.listdir(os.path.join(tree, top)))]
    in_parallel([["rm", "-rf"] + parts[i::WORKERS] for i in range(WORKERS) if parts[i::WORKERS]])
    shutil.rmtree(tree)
    os.mkdir(tree)
    return time.perf_counter() - start


def parallel_copy(source, target):
    """The unpacked tree copied by WORKERS cp processes at once, each a share of the files."""
    files = sorted(os.path.relpath(os.path.join(folder, name), source)
                   for folder, _, names in os.walk(source) for name in names)
    shares = [files[i::WORKERS] for i in range(WORKERS)]
    start = time.perf_counter()
    # The folders first, so that the copiers never race to make one.
    for folder in sorted({os.path.dirname(f) for f in files}):
        os.makedirs(os.path.join(target, folder), exist_ok=True)
    in_parallel([["cp", "--parents", "-t", target] + share for share in shares if share],
                cwd=source)
    return time.perf_counter() - start


class Machine:
    """The package where penrift-invoke finds it on a user's machine in a folder of its own,
    and the folders each contender writes to."""

    def __init__(self, work, package):
        self.package = package
        self.user = sandbox.Machine.create(Path(INVOKE), Path(work))
        shutil.copy(package, self.user.packages / "bench.zxp")
        self.target = self.user.target("com.penrift.bench")
        self.plain = os.path.join(work, "plain")
        self.reference = os.path.join(work, "reference")  # bsdtar's tree, the copy's source
        subprocess.run(["bsdtar", "-xf", package, "-C", ensure(self.reference)], check=True)

    def penrift(self, invoke, workers=None):
        user = replace(self.user, invoke=Path(invoke), threads=workers)
        return user.command("install_tool", {"resource": "bench.zxp"}), user.environment()

    def run(self, contender, replacing):
        """Seconds the contender takes; replacing, its folder holds the unpacked tree first."""
        shutil.rmtree(self.target, ignore_errors=True)
        shutil.rmtree(self.plain, ignore_errors=True)
        if replacing:
            previous = self.target if contender.startswith("penrift") else self.plain
            os.makedirs(os.path.dirname(previous), exist_ok=True)
            subprocess.run(["cp", "-a", self.reference, previous], check=True)
        else:
            ensure(self.plain)
        subprocess.run(["sync"], check=True)
        if contender == POOL:
            seconds = timed(*self.penrift(INVOKE, WORKERS))
        elif contender == ONE:
            seconds = timed(*self.penrift(INVOKE, 1))
        elif contender == "penrift today":
            seconds = timed(*self.penrift(TODAY, WORKERS))
        elif contender == "penrift today, 1 thread":
            seconds = timed(*self.penrift(TODAY, 1))
        elif contender == BSDTAR:
            seconds = timed(["bsdtar", "-xf", self.package, "-C", self.plain])
        elif contender == RM_BSDTAR:
            seconds = timed(["sh", "-c", 'rm -rf "$1" && mkdir "$1" && bsdtar -xf "$2" -C "$1"',
                             "sh", self.plain, self.package])
        elif contender == "unzip":
            seconds = timed(["unzip", "-o", "-qq", self.package, "-d", self.plain])
        elif contender == REPLACE_FLOOR:
            seconds = parallel_remove(self.plain) + parallel_copy(self.reference, self.plain)
        else:
            seconds = parallel_copy(self.reference, self.plain)
        if contender.startswith("penrift") and self.user.leftovers():
            raise RuntimeError(f"{contender} left {self.user.leftovers()[:3]} in the work folder")
        return seconds

    def remove(self):
        self.user.remove()
        for folder in (self.plain, self.reference):
            shutil.rmtree(folder, ignore_errors=True)


def ensure(folder):
    os.makedirs(folder, exist_ok=True)
    return folder


def contenders(replacing):
    names = [POOL, ONE] + (["penrift today", "penrift today, 1 thread"] if TODAY else [])
    if replacing:
        return names + [RM_BSDTAR, REPLACE_FLOOR]
    return names + [BSDTAR, "unzip", FLOOR]


def bench_case(machine, label, replacing):
    baseline = RM_BSDTAR if replacing else BSDTAR
    seconds = {name: [] for name in contenders(replacing)}
    for _ in range(RUNS):
        for name in seconds:
            seconds[name].append(machine.run(name, replacing))
    print(f"\n{label}, {'replacing its previous copy' if replacing else 'fresh'}: {RUNS} rounds; "
          f"seconds (median), ratio to {baseline} in the same round (median, lowest-highest)")
    ratios = {}
    for name, times in seconds.items():
        per_round = [t / b for t, b in zip(times, seconds[baseline])]
        ratios[name] = statistics.median(per_round)
        print(f"  {name:24s} {statistics.median(times):7.3f} s  {ratios[name]:5.2f} x "
              f"({min(per_round):.2f}-{max(per_round):.2f})")
    return ratios


def peak_memory_kib(machine, workers):
    command, env = machine.penrift(INVOKE, workers)
    shutil.rmtree(machine.target, ignore_errors=True)
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1])


def with_machine(package, work, what):
    machine = Machine(work, package)
    try:
        return what(machine)
    finally:
        machine.remove()


def main():
    rng = random.Random(20261222)
    load = os.getloadavg()
    print(f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} "
          f"at the start; the pool runs {WORKERS} threads")
    # Work beside the build, on the same disk the extensions folder uses in the runs.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.dirname(INVOKE))) as work:
        shapes = {
            "5,000 x 40 kB": lambda: many_small(rng, 5000, 40 * 1024, 100),
            "50,000 x 4 kB": lambda: many_small(rng, 50000, 4 * 1024, 100),
            "4 x 50 MB": lambda: few_large(rng, 4, 50 * 1024 * 1024),
        }
        results, memory = {}, {}
        package = os.path.join(work, "bench.zxp")
        for label, files in shapes.items():
            write_package(package, files())

            def shape(machine, label=label):
                results[label] = {replacing: bench_case(machine, label, replacing)
                                  for replacing in (False, True)}
                if label == "50,000 x 4 kB":
                    memory["50,000 entries, 1 thread"] = peak_memory_kib(machine, 1)
                    memory["50,000 entries, pool"] = peak_memory_kib(machine, WORKERS)

            with_machine(package, work, shape)
        for label, count, size in (("20 MB", 2, 10), ("400 MB", 8, 50)):
            write_package(package, few_large(rng, count, size * 1024 * 1024))
            memory[label] = with_machine(package, work, lambda m: peak_memory_kib(m, WORKERS))
        os.remove(package)
        end = os.getloadavg()
        print(f"\nload average {end[0]:.1f} {end[1]:.1f} {end[2]:.1f} at the end")

        print("\npeak resident memory of penrift-invoke install_tool")
        for label, kib in memory.items():
            print(f"  {label:26s} {kib / 1024:7.2f} MiB")
        growth = (memory["400 MB"] - memory["20 MB"]) / 1024
        pool_memory = memory["50,000 entries, pool"] / memory["50,000 entries, 1 thread"]

        print("\ntargets")
        verdicts = []

        def target(what, figure, limit):
            met = figure <= limit
            verdicts.append(met)
            print(f"  {what:52s} {figure:6.2f}, at most {limit}: {'met' if met else 'NOT met'}")

        target("400 MB package's memory above a 20 MB one's (MiB)", growth, MEMORY_TARGET_MIB)
        target("50,000 entries: the pool's memory / one thread's", pool_memory, MEMORY_POOL_TARGET)
        for label, (fresh, replacing) in TARGETS.items():
            if fresh is not None:
                target(f"{label} fresh: pool / bsdtar", results[label][False][POOL], fresh)
            if replacing is not None:
                target(f"{label} replacing: pool / (rm -rf + bsdtar)",
                       results[label][True][POOL], replacing)
        small = results["50,000 x 4 kB"][False]
        target("50,000 x 4 kB fresh: pool / copy floor", small[POOL] / small[FLOOR], FLOOR_TARGET)
        if TODAY:  # no slower than the other build: its large files, and with one thread
            large = results["4 x 50 MB"][False]
            target("4 x 50 MB fresh: pool / the other build's pool",
                   large[POOL] / large["penrift today"], 1.0)
            for label in TARGETS:
                fresh = results[label][False]
                target(f"{label} fresh: one thread / the other build's one thread",
                       fresh[ONE] / fresh["penrift today, 1 thread"], 1.0)
        print("\ntargets met" if all(verdicts) else "\ntargets NOT met")
        return 0 if all(verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
