"""Times `penrift-installer --check` with one installed copy whose manifest lists many
extensions without an id (`<Extension />`) beside one that has a host list of its own, the
shape that made the parse quadratic, at 10,000 to 80,000 entries (80,000 is just under the
1 MiB the installer reads), and a 2.2 MB manifest of 160,000, which is refused unread.

    host_list.py BUILD_BIN [OTHER_PENRIFT_INSTALLER]

A figure is the median of BENCH_RUNS runs (5) less that of a run with an empty list, with the
time per 10,000 entries: flat when the parse is linear.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

from penrift_tests import sandbox

BIN = os.path.abspath(sys.argv[1])
OTHER = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
COUNTS = [10_000, 20_000, 40_000, 80_000, 160_000]
LIMIT = 1 << 20


def manifest(count):
    return (
        '<ExtensionManifest ExtensionBundleId="com.penrift.arkwell" ExtensionBundleName="Arkwell" '
        'ExtensionBundleVersion="2.0.10"><ExtensionList>'
        '<Extension Id="com.penrift.arkwell.panel" Version="2.0.10"/>'
        + "<Extension />" * count +
        '</ExtensionList><ExecutionEnvironment><HostList><Host Name="ILST" Version="[25.0,99.9]"/>'
        '</HostList></ExecutionEnvironment><DispatchInfoList>'
        '<Extension Id="com.penrift.arkwell.panel"><HostList><Host Name="ILST" Version="25"/>'
        '</HostList></Extension></DispatchInfoList></ExtensionManifest>')


def timed(program, user):
    start = time.perf_counter()
    subprocess.run([program, "--check"], env=user.env, cwd=user.home, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    return time.perf_counter() - start


def main():
    installation, user = sandbox.Installation(), sandbox.User()
    try:
        folder = os.path.join(user.extensions, "com.penrift.arkwell", "CSXS")
        os.makedirs(folder)
        contenders = [("this build", os.path.join(installation.folder, "penrift-installer"))]
        if OTHER:
            contenders.append(("other build", OTHER))
        # The run with an empty list is the floor: start-up, the packages, the other reads.
        open(os.path.join(folder, "manifest.xml"), "w").write(manifest(0))
        floors = [statistics.median(timed(p, user) for _ in range(RUNS)) for _, p in contenders]
        print("seconds above a run with an empty list (" +
              ", ".join(f"{name}: {floor:.3f} s" for (name, _), floor in zip(contenders, floors)) +
              ")")
        print(f"{'entries':>8} {'bytes':>10}  " +
              "  ".join(f"{name:>12} {'per 10k':>8}" for name, _ in contenders))
        for count in COUNTS:
            text = manifest(count)
            open(os.path.join(folder, "manifest.xml"), "w").write(text)
            row = f"{count:>8} {len(text):>10}  "
            for (_, program), floor in zip(contenders, floors):
                above = statistics.median(timed(program, user) for _ in range(RUNS)) - floor
                row += f"{above:>12.4f} {above / count * 10_000:>8.4f}  "
            if len(text) > LIMIT:
                row += "(over 1 MiB: this build refuses it unread)"
            print(row, flush=True)
    finally:
        installation.remove()
        user.remove()


if __name__ == "__main__":
    main()
