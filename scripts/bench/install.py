"""Times penrift-invoke install_tool, with its thread pool and with one thread, against
bsdtar, unzip and a parallel copy of the unpacked tree (the floor: files created by several
processes, nothing inflated), and measures peak memory for a small and a large package.

    install.py PENRIFT_INVOKE [TODAYS_PENRIFT_INVOKE]

A second penrift-invoke (an older build) is timed too, with its own ratio. Every round runs
each contender once, in turn, on the same package and disk; a figure is the median of the
rounds' ratios to bsdtar in the same round, with their lowest and highest.
BENCH_RUNS sets the rounds (5), BENCH_WORKERS the pool's threads for the copy floor (8).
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
COPIERS = int(os.environ.get("BENCH_WORKERS", "8"))
MANIFEST = ('<ExtensionManifest ExtensionBundleId="com.penrift.bench" '
            'ExtensionBundleName="Bench" ExtensionBundleVersion="1.0.0">'
            '<Host Name="ILST" Version="[25.0,99.9]"/></ExtensionManifest>')
TARGETS = {"5,000 x 40 kB": 0.5, "50,000 x 4 kB": 0.5, "4 x 50 MB": 0.6}
MEMORY_TARGET_MIB = 8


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


def parallel_copy(source, target):
    """The unpacked tree copied by COPIERS cp processes at once, each a share of the files."""
    files = sorted(os.path.relpath(os.path.join(folder, name), source)
                   for folder, _, names in os.walk(source) for name in names)
    shares = [files[i::COPIERS] for i in range(COPIERS)]
    start = time.perf_counter()
    # The folders first, so that the copiers never race to make one.
    for folder in sorted({os.path.dirname(f) for f in files}):
        os.makedirs(os.path.join(target, folder), exist_ok=True)
    copiers = [subprocess.Popen(["cp", "--parents", "-t", target] + share, cwd=source)
               for share in shares if share]
    if any(p.wait() != 0 for p in copiers):
        raise RuntimeError("cp failed")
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

    def run(self, contender):
        shutil.rmtree(self.target, ignore_errors=True)
        shutil.rmtree(self.plain, ignore_errors=True)
        ensure(self.plain)
        subprocess.run(["sync"], check=True)
        if contender == "penrift, pool":
            return timed(*self.penrift(INVOKE))
        if contender == "penrift, 1 thread":
            return timed(*self.penrift(INVOKE, 1))
        if contender == "penrift today":
            return timed(*self.penrift(TODAY))
        if contender == "bsdtar":
            return timed(["bsdtar", "-xf", self.package, "-C", self.plain])
        if contender == "unzip":
            return timed(["unzip", "-o", "-qq", self.package, "-d", self.plain])
        return parallel_copy(self.reference, self.plain)

    def remove(self):
        self.user.remove()
        for folder in (self.plain, self.reference):
            shutil.rmtree(folder, ignore_errors=True)


def ensure(folder):
    os.makedirs(folder, exist_ok=True)
    return folder


def contenders():
    names = ["penrift, pool", "penrift, 1 thread"]
    if TODAY:
        names.append("penrift today")
    return names + ["bsdtar", "unzip", f"{COPIERS} x cp (floor)"]


def bench_shape(label, package, work):
    machine = Machine(work, package)
    seconds = {name: [] for name in contenders()}
    try:
        for _ in range(RUNS):
            for name in seconds:
                seconds[name].append(machine.run(name))
    finally:
        machine.remove()
    print(f"\n{label}: {RUNS} rounds; seconds (median), ratio to bsdtar in the same round "
          f"(median, lowest-highest)")
    ratios = {}
    for name, times in seconds.items():
        per_round = [t / b for t, b in zip(times, seconds["bsdtar"])]
        ratios[name] = statistics.median(per_round)
        print(f"  {name:18s} {statistics.median(times):7.3f} s  {ratios[name]:5.2f} x "
              f"({min(per_round):.2f}-{max(per_round):.2f})")
    return ratios


def peak_memory_kib(package, work):
    machine = Machine(work, package)
    try:
        command, env = machine.penrift(INVOKE)
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    finally:
        machine.remove()
    return int(out.stderr.strip().splitlines()[-1])


def main():
    rng = random.Random(20261222)
    load = os.getloadavg()
    print(f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} "
          f"at the start; penrift's pool uses min(cores, 8) threads")
    # Work beside the build, on the same disk the extensions folder uses in the runs.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.dirname(INVOKE))) as work:
        shapes = {
            "5,000 x 40 kB": lambda: many_small(rng, 5000, 40 * 1024, 100),
            "50,000 x 4 kB": lambda: many_small(rng, 50000, 4 * 1024, 100),
            "4 x 50 MB": lambda: few_large(rng, 4, 50 * 1024 * 1024),
        }
        results = {}
        for label, files in shapes.items():
            package = os.path.join(work, "bench.zxp")
            write_package(package, files())
            results[label] = bench_shape(label, package, work)
            os.remove(package)
        memory = {}
        for label, count, size in (("20 MB", 2, 10), ("400 MB", 8, 50)):
            package = os.path.join(work, "memory.zxp")
            write_package(package, few_large(rng, count, size * 1024 * 1024))
            memory[label] = peak_memory_kib(package, work)
            os.remove(package)
        print("\npeak resident memory of penrift-invoke install_tool (pool)")
        for label, kib in memory.items():
            print(f"  {label:7s} package {kib / 1024:7.2f} MiB")
        growth = (memory["400 MB"] - memory["20 MB"]) / 1024
        print(f"  difference       {growth:7.2f} MiB (target: at most {MEMORY_TARGET_MIB} MiB)")

        print("\ntargets")
        ok = growth <= MEMORY_TARGET_MIB
        for label, target in TARGETS.items():
            met = results[label]["penrift, pool"] <= target
            ok = ok and met
            print(f"  {label:14s} pool {results[label]['penrift, pool']:.2f} x bsdtar, "
                  f"target {target} x: {'met' if met else 'NOT met'}")
            if TODAY:
                one, today = results[label]["penrift, 1 thread"], results[label]["penrift today"]
                print(f"  {'':14s} one thread {one:.2f} x against today's {today:.2f} x")
        print("\ntargets met" if ok else "\ntargets NOT met")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
