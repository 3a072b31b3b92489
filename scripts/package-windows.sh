#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and packs what ships. Into build/dist it writes
#   penrift-installer-<version>-windows-x64.zip    one folder of that name holding
#       penrift-installer.exe, Microsoft's WebView2Loader.dll beside it, resources/zxp/ with
#       the packages, README.txt, and licences/ with the licence of everything linked into
#       the program or shipped with it
#   penrift-installer-<version>-windows-x64.debug  the program's symbols (DWARF), with the same
#       build id in its debug directory as the program
#   SHA256SUMS                                     the SHA-256 of those two
# The zip's path is the last line printed. The same commit packs into the same bytes (the
# program before it is signed, and the zip when it is not signed), whatever the folders.
#   package-windows.sh [BUILD_FOLDER]   (default: build/windows-package; an existing MinGW
#                                        build folder, such as the test layer's, is reused)
# Environment:
#   PENRIFT_DIST          another folder for what is written
#   PENRIFT_PUBLISHER, PENRIFT_APP_ID, PENRIFT_SITE_ORIGIN
#                         the publisher's identity, passed to the build (see CMakeLists.txt);
#                         a build folder keeps them once given
#   SOURCE_DATE_EPOCH     the time of the program's header and of the zip's entries (default:
#                         the time of the commit checked out)
#   Signing with Authenticode (osslsigncode), when a certificate is given:
#   PENRIFT_SIGN_PKCS12, PENRIFT_SIGN_PASSWORD   a PKCS#12 file with the key and certificate
#   PENRIFT_SIGN_PKCS11_MODULE, PENRIFT_SIGN_KEY_URI, PENRIFT_SIGN_CERT
#                         a key in a token or a signing service (a PKCS#11 module, the key's
#                         pkcs11: URI, the certificate file); PENRIFT_SIGN_PASSWORD the PIN
#   PENRIFT_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamping service to countersign with
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows-package}
dist=${PENRIFT_DIST:-$root/build/dist}
say() { echo "package-windows: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

version=$(sed -n 's/^#define PENRIFT_VERSION_TEXT "\([0-9.]*\)"$/\1/p' "$root/native/src/app/identity.h")
[ -n "$version" ] || fail "no version in native/src/app/identity.h"
name=penrift-installer-$version-windows-x64
product=$(sed -n 's/^#define PENRIFT_PRODUCT_NAME "\(.*\)"$/\1/p' "$root/native/src/app/identity.h")

# The licence texts: ICU's own, kept by scripts/build-mingw-deps.sh from the source it builds;
# the others as Debian ships them with the sources the MinGW libraries are built from and
# with the toolchain whose runtime is linked in statically.
deps=$(bash "$root/scripts/build-mingw-deps.sh")
sdk=$(bash "$root/scripts/fetch-webview2-sdk.sh")
licences=(
  "libzip=/usr/share/doc/libzip-dev/copyright"
  "zlib=/usr/share/doc/libz-mingw-w64-dev/copyright"
  "brotli=/usr/share/doc/libbrotli-dev/copyright"
  "icu=$deps/share/licences/icu.txt"
  "nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright"
  "mingw-w64-runtime=/usr/share/doc/mingw-w64-common/copyright"
  "gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright"
  "webview2-sdk=$sdk/LICENSE.txt"
)
for pair in "${licences[@]}"; do
  [ -f "${pair#*=}" ] || fail "${pair#*=} is missing (scripts/install-deps.sh installs its package)"
done
command -v zip >/dev/null || fail "zip is missing (scripts/install-deps.sh installs it)"

if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "no commit to take the time from: set SOURCE_DATE_EPOCH (seconds since 1970)"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH"
# Read by the binutils that stamp the program's header, and by the zip's DOS times in UTC.
export SOURCE_DATE_EPOCH TZ=UTC

# sign_arguments: fills `signing` with osslsigncode's key options, or leaves it empty.
signing=()
sign_arguments() {
  if [ -n "${PENRIFT_SIGN_PKCS12-}" ] && [ -n "${PENRIFT_SIGN_PKCS11_MODULE-}" ]; then
    fail "both PENRIFT_SIGN_PKCS12 and PENRIFT_SIGN_PKCS11_MODULE are set: give one key"
  fi
  if [ -n "${PENRIFT_SIGN_PKCS12-}" ]; then
    [ -r "$PENRIFT_SIGN_PKCS12" ] || fail "PENRIFT_SIGN_PKCS12: cannot read $PENRIFT_SIGN_PKCS12"
    signing=(-pkcs12 "$PENRIFT_SIGN_PKCS12")
  elif [ -n "${PENRIFT_SIGN_PKCS11_MODULE-}" ]; then
    [ -n "${PENRIFT_SIGN_KEY_URI-}" ] || fail "PENRIFT_SIGN_PKCS11_MODULE needs PENRIFT_SIGN_KEY_URI"
    [ -r "${PENRIFT_SIGN_CERT-}" ] ||
      fail "PENRIFT_SIGN_PKCS11_MODULE needs PENRIFT_SIGN_CERT, a readable certificate file"
    signing=(-pkcs11module "$PENRIFT_SIGN_PKCS11_MODULE" -key "$PENRIFT_SIGN_KEY_URI"
      -certs "$PENRIFT_SIGN_CERT")
  else
    return 0
  fi
  command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/install-deps.sh installs it)"
}
sign_arguments

zip_file=$dist/$name.zip
symbols=$dist/$name.debug
sums=$dist/SHA256SUMS
# Nothing of an earlier packaging is left to be taken for this one's, should this one fail.
rm -f "$zip_file" "$symbols" "$sums"

# The publisher's identity, when given, goes to the build; what is packed is what the build
# folder holds.
settings=()
for setting in PENRIFT_PUBLISHER PENRIFT_APP_ID PENRIFT_SITE_ORIGIN; do
  [ -z "${!setting-}" ] || settings+=("-D$setting=${!setting}")
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  say "configuring $build"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DPENRIFT_MINGW_DEPS="$deps" -DPENRIFT_WEBVIEW2_SDK="$sdk" -DPENRIFT_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}" >&2
else
  # The libraries of this toolchain's flags, and the settings given now.
  cmake -S "$root" -B "$build" -DPENRIFT_MINGW_DEPS="$deps" -DPENRIFT_WEBVIEW2_SDK="$sdk" \
    "${settings[@]}" >/dev/null
fi
say "building penrift-installer.exe in $build"
cmake --build "$build" -j"$(nproc)" --target penrift-installer packages >&2
# The maker's site the build took: the signature names it, and a placeholder is warned of.
site=$(sed -n 's/^PENRIFT_SITE_ORIGIN:[A-Z]*=//p' "$build/CMakeCache.txt")

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir -p "$folder/resources/zxp" "$folder/licences"
# The symbols stay out of the shipped program; both keep the build id of the link.
x86_64-w64-mingw32-objcopy --only-keep-debug "$build/bin/penrift-installer.exe" "$stage/$name.debug"
x86_64-w64-mingw32-strip -o "$folder/penrift-installer.exe" "$build/bin/penrift-installer.exe"
cp "$sdk/build/native/x64/WebView2Loader.dll" "$folder/"
cp "$build"/bin/resources/zxp/*.zxp "$folder/resources/zxp/"
for pair in "${licences[@]}"; do
  cp "${pair#*=}" "$folder/licences/${pair%%=*}.txt"
done
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/scripts/package-windows/README.txt" >"$folder/README.txt"

if [ ${#signing[@]} -gt 0 ]; then
  say "signing penrift-installer.exe"
  # The password goes to osslsigncode in a file only this user can read, never on its
  # command line, where every user of the machine could see it.
  password=$stage/password
  (umask 077 && printf '%s' "${PENRIFT_SIGN_PASSWORD-}" >"$password")
  timestamp=()
  [ -z "${PENRIFT_SIGN_TIMESTAMP_URL-}" ] || timestamp=(-ts "$PENRIFT_SIGN_TIMESTAMP_URL")
  if ! osslsigncode sign "${signing[@]}" -readpass "$password" "${timestamp[@]}" -h sha256 \
    -n "$product" -i "$site" \
    -in "$folder/penrift-installer.exe" -out "$stage/signed.exe" >"$stage/sign.log" 2>&1; then
    sed 's/^/  /' "$stage/sign.log" >&2
    fail "signing failed (a wrong PENRIFT_SIGN_PASSWORD, a key that does not match the certificate, or an unreachable time-stamping service?); nothing was packed"
  fi
  rm -f "$password"
  mv "$stage/signed.exe" "$folder/penrift-installer.exe"
else
  say "not signed: no certificate given (PENRIFT_SIGN_PKCS12 or PENRIFT_SIGN_PKCS11_MODULE)"
fi

# The same entries, in the same order, with the same times and permissions, every time.
find "$folder" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
chmod 755 "$folder/penrift-installer.exe"
find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$dist"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | zip -q -X -D -@ "$stage/$name.zip")
(cd "$stage" && sha256sum "$name.zip" "$name.debug" >SHA256SUMS)
mv "$stage/$name.debug" "$symbols"
mv "$stage/SHA256SUMS" "$sums"
mv "$stage/$name.zip" "$zip_file"
say "$(du -h "$zip_file" | cut -f1) $zip_file"
# .example is reserved: such a site resolves nowhere.
if [[ $site == *.example ]]; then
  say "warning: packed with the placeholder site $site, on which the update check cannot work: set PENRIFT_SITE_ORIGIN, PENRIFT_APP_ID and PENRIFT_PUBLISHER for a release"
fi
echo "$zip_file"
