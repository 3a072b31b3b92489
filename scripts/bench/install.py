"""Times penrift-invoke install_tool against bsdtar and unzip, and measures peak memory."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

INVOKE = sys.argv[1]
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
MANIFEST = ('<ExtensionManifest ExtensionBundleId="com.penrift.bench" '
            'ExtensionBundleName="Bench" ExtensionBundleVersion="1.0.0">'
            '<Host Name="ILST" Version="[25.0,99.9]"/></ExtensionManifest>')


def write_package(path, files):
    """files: list of (name, bytes); every entry deflated, like a real .zxp."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("CSXS/manifest.xml", MANIFEST)
        for name, data in files:
            z.writestr(name, data)


def many_small(rng):
    words = b"path anchor stroke fill swatch layer artboard glyph kerning "
    files = []
    for i in range(5000):
        if i % 2 == 0:
            data = (words * 700)[:40 * 1024]
        else:
            data = rng.randbytes(40 * 1024)
        files.append((f"assets/{i // 100:02d}/file{i:04d}.bin", data))
    return files


def few_large(rng, count, size):
    return [(f"media/part{i}.bin", rng.randbytes(size)) for i in range(count)]


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def bench_shape(label, package, work):
    resources = os.path.join(work, "res")
    config = os.path.join(work, "cfg")
    zxp_dir = os.path.join(resources, "resources", "zxp")
    os.makedirs(zxp_dir, exist_ok=True)
    shutil.copy(package, os.path.join(zxp_dir, "bench.zxp"))
    target = os.path.join(config, "Adobe", "CEP", "extensions", "com.penrift.bench")
    plain = os.path.join(work, "plain")
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    results = {"penrift-invoke": [], "bsdtar": [], "unzip": []}
    for _ in range(RUNS):
        for tool, out in (("penrift-invoke", target), ("bsdtar", plain), ("unzip", plain)):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(plain, exist_ok=True)
            subprocess.run(["sync"], check=True)
            if tool == "penrift-invoke":
                seconds = timed([INVOKE, "--resource-dir", resources, "install_tool",
                                 '{"resource":"bench.zxp"}'], env)
            elif tool == "bsdtar":
                seconds = timed(["bsdtar", "-xf", package, "-C", plain])
            else:
                seconds = timed(["unzip", "-o", "-qq", package, "-d", plain])
            results[tool].append(seconds)
    medians = {tool: statistics.median(times) for tool, times in results.items()}
    print(f"\n{label}: median of {RUNS} runs")
    for tool, median in medians.items():
        print(f"  {tool:15s} {median:8.3f} s")
    print(f"  penrift / bsdtar = {medians['penrift-invoke'] / medians['bsdtar']:.2f}")
    print(f"  penrift / unzip  = {medians['penrift-invoke'] / medians['unzip']:.2f}")
    shutil.rmtree(resources)
    shutil.rmtree(config, ignore_errors=True)
    shutil.rmtree(plain, ignore_errors=True)
    return medians


def peak_memory_kib(package, work):
    resources = os.path.join(work, "res")
    zxp_dir = os.path.join(resources, "resources", "zxp")
    os.makedirs(zxp_dir, exist_ok=True)
    shutil.copy(package, os.path.join(zxp_dir, "bench.zxp"))
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    out = subprocess.run(["/usr/bin/time", "-f", "%M", INVOKE, "--resource-dir", resources,
                          "install_tool", '{"resource":"bench.zxp"}'],
                         check=True, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    shutil.rmtree(resources)
    shutil.rmtree(os.path.join(work, "cfg"), ignore_errors=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    rng = random.Random(20261222)
    # Work beside the build, on the same disk the extensions folder uses in the runs.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.dirname(INVOKE))) as work:
        small = os.path.join(work, "many-small.zxp")
        large = os.path.join(work, "few-large.zxp")
        write_package(small, many_small(rng))
        write_package(large, few_large(rng, 4, 50 * 1024 * 1024))
        shapes = {
            "5,000 files of 40 kB (half compressible)": bench_shape("5,000 x 40 kB", small, work),
            "4 files of 50 MB": bench_shape("4 x 50 MB", large, work),
        }
        os.remove(small)
        os.remove(large)
        mem_small = os.path.join(work, "20mb.zxp")
        mem_large = os.path.join(work, "400mb.zxp")
        write_package(mem_small, few_large(rng, 2, 10 * 1024 * 1024))
        write_package(mem_large, few_large(rng, 8, 50 * 1024 * 1024))
        small_kib = peak_memory_kib(mem_small, work)
        large_kib = peak_memory_kib(mem_large, work)
        print("\npeak resident memory of penrift-invoke install_tool")
        print(f"  20 MB package  {small_kib / 1024:7.2f} MiB")
        print(f"  400 MB package {large_kib / 1024:7.2f} MiB")
        print(f"  difference     {(large_kib - small_kib) / 1024:7.2f} MiB (target: within 2 MiB)")
        ok = all(m["penrift-invoke"] <= m["bsdtar"] for m in shapes.values())
        ok = ok and (large_kib - small_kib) <= 2048
        print("\ntargets met" if ok else "\ntargets NOT met")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
