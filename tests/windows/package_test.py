#!/usr/bin/env python3
"""The Windows package (scripts/package-windows.sh): the zip holds one folder with exactly what
ships, fixed in order, times and permissions, with the symbols and SHA256SUMS beside it; the
loader is Microsoft's; that folder, unpacked, runs under Wine: its command line finds the
packages beside it, and a start finds the loader beside it (and then no runtime). Packed
again with a throwaway certificate, from a PKCS#12 file, with a timestamp of a time-stamping
service on this machine, and from a SoftHSM token, the program carries an Authenticode
signature that osslsigncode verifies, whose removal gives back the unsigned program; with a
wrong password the packaging fails plainly and leaves no zip.

    package_test.py WINE_SH WINEPREFIX PACKAGE_SCRIPT BUILD_FOLDER WEBVIEW2_SDK IDENTITY_H

Prints a TAP line per check: "ok - name" or "not ok - name: why".
"""

from __future__ import annotations

import datetime
import hashlib
import http.server
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import zipfile
from pathlib import Path

import pefile

from penrift_tests import tap
from penrift_tests.pe_image import build_id
from penrift_tests.tap import check

wine_sh, prefix, script, build, sdk, identity_h = (sys.argv[1], Path(sys.argv[2]),
                                                   *map(Path, sys.argv[3:7]))
LICENCES = ["brotli", "gcc-runtime", "icu", "libzip", "mingw-w64-runtime", "nlohmann-json",
            "webview2-sdk", "zlib"]
PASSWORD = "not on any command line"
SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so"
VERSION = re.search(r'#define PENRIFT_VERSION_TEXT "([0-9.]+)"', identity_h.read_text()).group(1)
TOP = f"penrift-installer-{VERSION}-windows-x64"
EXE = f"{TOP}/penrift-installer.exe"


def package(dist: Path, **environment) -> subprocess.CompletedProcess:
    return subprocess.run(["bash", str(script), str(build)], capture_output=True, text=True,
                          env=dict(os.environ, PENRIFT_DIST=str(dist), **environment), timeout=1800)


def messages(made: subprocess.CompletedProcess) -> list[str]:
    """The script's own lines on standard error, without the build's."""
    return [line for line in made.stderr.splitlines() if line.startswith("package-windows: ")]


def commit_time() -> int:
    return int(subprocess.run(["git", "-C", str(script.parent), "log", "-1", "--format=%ct"],
                              capture_output=True, text=True, check=True).stdout)


def check_unsigned(dist: Path, made: subprocess.CompletedProcess) -> None:
    zip_path = dist / f"{TOP}.zip"
    lines = messages(made)
    check("an unsigned packaging says so in one line",
          len([line for line in lines if "not signed" in line]) == 1, str(lines))
    check("packing with the placeholder site ends with a warning that the update check cannot work",
          lines[-1:] and "warning" in lines[-1] and "update check cannot work" in lines[-1],
          str(lines[-1:]))
    check("beside the zip: its symbols and SHA256SUMS, and nothing else",
          sorted(p.name for p in dist.iterdir()) == sorted(["SHA256SUMS", f"{TOP}.debug", f"{TOP}.zip"]),
          str(sorted(p.name for p in dist.iterdir())))
    sums = {}
    for line in (dist / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split("  ", 1)
        sums[name] = digest
    actual = {name: hashlib.sha256((dist / name).read_bytes()).hexdigest()
              for name in (f"{TOP}.zip", f"{TOP}.debug")}
    check("SHA256SUMS holds the zip's and the symbols' hashes, as sha256sum -c reads them",
          sums == actual, f"{sums} against {actual}")

    when = commit_time()
    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        packages = sorted(p.name for p in (build / "bin" / "resources" / "zxp").glob("*.zxp"))
        expected = sorted([EXE, f"{TOP}/WebView2Loader.dll", f"{TOP}/README.txt"]
                          + [f"{TOP}/resources/zxp/{p}" for p in packages]
                          + [f"{TOP}/licences/{name}.txt" for name in LICENCES])
        check("the package holds the program, the loader, the packages, README.txt and the "
              "licences, in name order, and nothing else", names == expected and packages,
              f"extra {sorted(set(names) - set(expected))}, "
              f"missing {sorted(set(expected) - set(names))}, order {names == sorted(names)}")
        # DOS times have two-second steps (an odd second is rounded one way or the other), in
        # the zip's local time, which the script sets to UTC.
        stamps = {datetime.datetime.fromtimestamp(when - when % 2 + step, datetime.timezone.utc)
                  .timetuple()[:6] for step in (0, 2 * (when % 2))}
        odd = [(i.filename, i.date_time, oct(i.external_attr >> 16)) for i in archive.infolist()
               if i.date_time not in stamps
               or i.external_attr >> 16 != stat.S_IFREG | (0o755 if i.filename == EXE else 0o644)]
        check("every entry has the commit's time and fixed permissions", not odd, str(odd[:3]))

        program = archive.read(EXE)
        image = pefile.PE(data=program)
        check("the program's header has the commit's time",
              image.FILE_HEADER.TimeDateStamp == when, f"{image.FILE_HEADER.TimeDateStamp} != {when}")
        symbols = pefile.PE(str(dist / f"{TOP}.debug"), fast_load=True)
        check("the symbols file carries the program's build id",
              build_id(image) and build_id(image) == build_id(symbols),
              f"{build_id(image)} against {build_id(symbols)}")
        security = image.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        check("the program is not signed", security.Size == 0)

        readme = archive.read(f"{TOP}/README.txt").decode("utf-8")
        wanted = ["extract the whole folder, then run penrift-installer.exe", "64-bit windows 10",
                  "webview2 runtime", "https://developer.microsoft.com/microsoft-edge/webview2/",
                  "--silent", "exit status", "1618", "%localappdata%\\penrift\\installer.log",
                  f"penrift installer {VERSION}"]
        check("README.txt says what it needs, how to start it, the jobs for IT and where the log is",
              all(w in readme.lower() for w in wanted),
              f"missing {[w for w in wanted if w not in readme.lower()]}")
        check("README.txt has Windows line ends", "\n" not in readme.replace("\r\n", ""))
        icu = archive.read(f"{TOP}/licences/icu.txt").decode("utf-8")
        check("ICU's licence is ICU's own text, not Debian's summary",
              icu.startswith("UNICODE, INC. LICENSE AGREEMENT") and "debian" not in icu.lower(),
              icu[:80])
        loader = (sdk / "build" / "native" / "x64" / "WebView2Loader.dll").read_bytes()
        check("the loader is Microsoft's x64 WebView2Loader.dll",
              archive.read(f"{TOP}/WebView2Loader.dll") == loader)
        check("the WebView2 SDK's licence is the package's own",
              archive.read(f"{TOP}/licences/webview2-sdk.txt") == (sdk / "LICENSE.txt").read_bytes())
        empty = [n for n in names if "/licences/" in n and not archive.read(n).strip()]
        check("every licence text has text", not empty, f"empty: {empty}")
        run_unpacked(archive, len(packages))


def run_unpacked(archive: zipfile.ZipFile, packages: int) -> None:
    unpacked = prefix / "drive_c" / "penrift-package"
    shutil.rmtree(unpacked, ignore_errors=True)
    unpacked.mkdir()
    try:
        archive.extractall(unpacked)
        exe = f"C:\\penrift-package\\{TOP}\\penrift-installer.exe"
        run = lambda *args: subprocess.run([wine_sh, str(prefix), exe, *args],
                                           capture_output=True, text=True, timeout=300)
        listed = run("--list", "--json")
        tools = json.loads(listed.stdout) if listed.returncode == 0 else []
        check("the unpacked program lists the packages beside it",
              len(tools) == packages, f"exit {listed.returncode}: {listed.stderr!r}")
        started = run()
        check("the unpacked program loads the loader beside it, then finds no runtime",
              started.returncode == 1 and "the WebView2 runtime is not installed" in started.stderr,
              f"exit {started.returncode}: {started.stderr!r}")
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


def make_certificate(folder: Path, publisher: str) -> tuple[Path, Path, Path]:
    """A throwaway self-signed code-signing certificate: its PEM file, its key's and a PKCS#12
    file with both, locked with PASSWORD."""
    key, cert, bundle = folder / "key.pem", folder / "cert.pem", folder / "cert.p12"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", str(key), "-out", str(cert), "-subj", f"/CN={publisher}",
                    "-addext", "extendedKeyUsage=codeSigning",
                    "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert),
                    "-out", str(bundle), "-passout", "stdin"], input=PASSWORD, text=True,
                   check=True, capture_output=True)
    return cert, key, bundle


def make_token(folder: Path, key: Path) -> dict:
    """A SoftHSM token holding the key, its PIN PASSWORD: the environment that signs with it."""
    tokens = folder / "tokens"
    tokens.mkdir()
    config = folder / "softhsm2.conf"
    config.write_text(f"directories.tokendir = {tokens}\nobjectstore.backend = file\n")
    environment = dict(os.environ, SOFTHSM2_CONF=str(config))
    pkcs8 = folder / "key.p8"
    subprocess.run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", str(key), "-out", str(pkcs8)],
                   check=True, capture_output=True)
    for command in (["--init-token", "--free", "--label", "release", "--so-pin", "0000"],
                    ["--import", str(pkcs8), "--token", "release", "--label", "code", "--id", "01"]):
        subprocess.run(["softhsm2-util", *command, "--pin", PASSWORD], check=True,
                       capture_output=True, env=environment)
    return {"SOFTHSM2_CONF": str(config), "PENRIFT_SIGN_PKCS11_MODULE": SOFTHSM_MODULE,
            "PENRIFT_SIGN_KEY_URI": "pkcs11:token=release;object=code;type=private",
            "PENRIFT_SIGN_PASSWORD": PASSWORD}


class TimeStamps(http.server.HTTPServer):
    """An RFC 3161 time-stamping service on this machine: OpenSSL's own (`openssl ts -reply`)
    with a throwaway certificate, answering over HTTP from a thread. `url`, `certificate`."""

    def __init__(self, folder: Path):
        folder.mkdir()
        key, self.certificate = folder / "key.pem", folder / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-keyout", str(key), "-out", str(self.certificate), "-subj", "/CN=Test TSA",
                        "-addext", "extendedKeyUsage=critical,timeStamping",
                        "-addext", "keyUsage=critical,digitalSignature"],
                       check=True, capture_output=True)
        (folder / "serial").write_text("01\n")
        self.config = folder / "ts.cnf"
        self.config.write_text(
            f"[ tsa ]\ndefault_tsa = service\n[ service ]\nserial = {folder / 'serial'}\n"
            f"signer_cert = {self.certificate}\nsigner_key = {key}\nsigner_digest = sha256\n"
            "default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
            "ess_cert_id_alg = sha256\n")
        self.folder = folder
        super().__init__(("127.0.0.1", 0), TimeStampRequest)
        self.url = f"http://127.0.0.1:{self.server_address[1]}/"
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def reply(self, query: bytes) -> bytes:
        request, response = self.folder / "query", self.folder / "reply"
        request.write_bytes(query)
        made = subprocess.run(["openssl", "ts", "-reply", "-config", str(self.config), "-queryfile",
                               str(request), "-out", str(response)], capture_output=True)
        return response.read_bytes() if made.returncode == 0 else b""


class TimeStampRequest(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        answer = self.server.reply(self.rfile.read(int(self.headers["Content-Length"])))
        self.send_response(200 if answer else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *arguments):
        pass


def recording_osslsigncode(folder: Path) -> tuple[dict, Path]:
    """An environment whose osslsigncode writes its arguments to a file, then runs the real
    one."""
    real = shutil.which("osslsigncode")
    shims, record = folder / "bin", folder / "arguments"
    shims.mkdir(parents=True)
    shim = shims / "osslsigncode"
    shim.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >>"{record}"\nexec "{real}" "$@"\n')
    shim.chmod(0o755)
    return {"PATH": f"{shims}:{os.environ['PATH']}"}, record


def signed_program(folder: Path, kind: str, environment: dict) -> Path | None:
    """The program of a packaging signed with the key the environment names, or None."""
    path, record = recording_osslsigncode(folder / kind)
    dist = folder / kind / "dist"
    made = package(dist, **environment, **path)
    zip_path = dist / f"{TOP}.zip"
    check(f"a packaging signed with {kind} writes the zip",
          made.returncode == 0 and zip_path.exists(), f"exit {made.returncode}: {made.stderr[-600:]}")
    if not zip_path.exists():
        return None
    check(f"signing with {kind}: the password is on no command line and in no output",
          record.exists() and PASSWORD not in record.read_text()
          and PASSWORD not in made.stdout + made.stderr and "-readpass" in record.read_text(),
          record.read_text() if record.exists() else "osslsigncode did not run")
    signed = folder / kind / "penrift-installer.exe"
    with zipfile.ZipFile(zip_path) as archive:
        signed.write_bytes(archive.read(EXE))
    return signed


def check_signature(signed: Path, kind: str, cert: Path, publisher: str, site: str,
                    time_stamps: TimeStamps | None = None) -> None:
    authorities = ["-TSA-CAfile", str(time_stamps.certificate)] if time_stamps else []
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), *authorities,
                               "-in", str(signed)], capture_output=True, text=True)
    digests = dict(re.findall(r"(Current|Calculated) message digest\s*:\s*(\w+)", verified.stdout))
    check(f"{kind}: osslsigncode verifies the signature against the certificate",
          verified.returncode == 0 and "Signature verification: ok" in verified.stdout,
          verified.stdout[-400:] + verified.stderr[-400:])
    check(f"{kind}: the signature covers the program (its digest is the program's)",
          len(digests) == 2 and digests["Current"] == digests["Calculated"], str(digests))
    check(f"{kind}: the signature names the publisher, the product and the site",
          f"Subject: /CN={publisher}" in verified.stdout
          and "Text description: Penrift Installer" in verified.stdout
          and f"URL description: {site}" in verified.stdout, verified.stdout[:1200])
    if time_stamps:
        check(f"{kind}: the signature carries the service's timestamp, which verifies",
              "Timestamp Server Signature verification: ok" in verified.stdout,
              verified.stdout[-800:])


def check_signing(folder: Path, unsigned: bytes, publisher: str, site: str) -> None:
    cert, key, bundle = make_certificate(folder, publisher)
    signed = signed_program(folder, "a PKCS#12 file", {"PENRIFT_SIGN_PKCS12": str(bundle),
                                                       "PENRIFT_SIGN_PASSWORD": PASSWORD})
    if not signed:
        return
    check_signature(signed, "a PKCS#12 file", cert, publisher, site)
    removed = folder / "removed.exe"
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(signed), "-out", str(removed)],
                   capture_output=True, check=True)
    check("without its signature, the signed program is the unsigned one, byte for byte",
          removed.read_bytes() == unsigned)

    dist = folder / "wrong-password"
    dist.mkdir()
    (dist / f"{TOP}.zip").write_bytes(b"an earlier packaging")
    made = package(dist, PENRIFT_SIGN_PKCS12=str(bundle), PENRIFT_SIGN_PASSWORD="wrong " + PASSWORD)
    lines = messages(made)
    check("a wrong password fails the packaging with a message that names the password",
          made.returncode != 0 and lines and "signing failed" in lines[-1]
          and "PENRIFT_SIGN_PASSWORD" in lines[-1], f"exit {made.returncode}: {lines[-3:]}")
    check("a failed signing leaves no zip, symbols or sums behind, not even an earlier zip",
          not list(dist.iterdir()), str(list(dist.iterdir())))
    check("a failed signing does not print the password", PASSWORD not in made.stdout + made.stderr)

    time_stamps = TimeStamps(folder / "time-stamps")
    try:
        kind = "a PKCS#12 file and an RFC 3161 timestamp"
        signed = signed_program(folder, kind, {"PENRIFT_SIGN_PKCS12": str(bundle),
                                               "PENRIFT_SIGN_PASSWORD": PASSWORD,
                                               "PENRIFT_SIGN_TIMESTAMP_URL": time_stamps.url})
        if signed:
            check_signature(signed, kind, cert, publisher, site, time_stamps)
    finally:
        time_stamps.shutdown()

    token = dict(make_token(folder, key), PENRIFT_SIGN_CERT=str(cert))
    signed = signed_program(folder, "a key in a PKCS#11 token", token)
    if signed:
        check_signature(signed, "a key in a PKCS#11 token", cert, publisher, site)


def main() -> int:
    cache = (build / "CMakeCache.txt").read_text()
    publisher = re.search(r"^PENRIFT_PUBLISHER:STRING=(.*)$", cache, re.M).group(1)
    site = re.search(r"^PENRIFT_SITE_ORIGIN:STRING=(.*)$", cache, re.M).group(1)
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        dist = folder / "unsigned"
        made = package(dist)
        zip_path = dist / f"{TOP}.zip"
        check("package-windows.sh writes penrift-installer-<version>-windows-x64.zip",
              made.returncode == 0 and made.stdout.strip().splitlines()[-1:] == [str(zip_path)],
              f"exit {made.returncode}: {made.stderr[-600:]}")
        if not zip_path.exists():
            return 1
        check_unsigned(dist, made)
        with zipfile.ZipFile(zip_path) as archive:
            unsigned = archive.read(EXE)
        check_signing(folder, unsigned, publisher, site)
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
