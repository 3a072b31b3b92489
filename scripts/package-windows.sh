#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and packs what ships into
#   build/dist/penrift-installer-<version>-windows-x64.zip
# one folder of that name holding penrift-installer.exe, Microsoft's WebView2Loader.dll beside
# it, resources/zxp/ with the packages, and licences/ with the licence of everything linked
# into the program or shipped with it. The zip's path is the last line printed.
#   package-windows.sh [BUILD_FOLDER]   (default: build/windows-package; an existing MinGW
#                                        build folder, such as the test layer's, is reused)
#   PENRIFT_DIST   another folder for the zip
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows-package}
dist=${PENRIFT_DIST:-$root/build/dist}
say() { echo "package-windows: $*" >&2; }

version=$(sed -n 's/^#define PENRIFT_VERSION_TEXT "\([0-9.]*\)"$/\1/p' "$root/native/src/app/identity.h")
[ -n "$version" ] || {
  say "no version in native/src/app/identity.h"
  exit 1
}
name=penrift-installer-$version-windows-x64

# The licence texts, as Debian ships them with the sources the MinGW libraries are built from
# (scripts/build-mingw-deps.sh) and with the toolchain whose runtime is linked in statically.
licences=(
  "libzip=/usr/share/doc/libzip-dev/copyright"
  "zlib=/usr/share/doc/libz-mingw-w64-dev/copyright"
  "brotli=/usr/share/doc/libbrotli-dev/copyright"
  "icu=/usr/share/doc/libicu-dev/copyright"
  "nlohmann-json=/usr/share/doc/nlohmann-json3-dev/copyright"
  "mingw-w64-runtime=/usr/share/doc/mingw-w64-common/copyright"
  "gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright"
)
for pair in "${licences[@]}"; do
  [ -f "${pair#*=}" ] || {
    say "${pair#*=} is missing (scripts/install-deps.sh installs its package)"
    exit 1
  }
done
command -v zip >/dev/null || {
  say "zip is missing (scripts/install-deps.sh installs it)"
  exit 1
}

deps=$(bash "$root/scripts/build-mingw-deps.sh")
sdk=$(bash "$root/scripts/fetch-webview2-sdk.sh")
if [ ! -f "$build/CMakeCache.txt" ]; then
  say "configuring $build"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DPENRIFT_MINGW_DEPS="$deps" -DPENRIFT_WEBVIEW2_SDK="$sdk" -DPENRIFT_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
say "building penrift-installer.exe in $build"
cmake --build "$build" -j"$(nproc)" --target penrift-installer packages >&2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir -p "$folder/resources/zxp" "$folder/licences"
cp "$build/bin/penrift-installer.exe" "$folder/"
# The symbols stay in the build folder: the shipped program is stripped.
x86_64-w64-mingw32-strip "$folder/penrift-installer.exe"
cp "$sdk/build/native/x64/WebView2Loader.dll" "$folder/"
cp "$build"/bin/resources/zxp/*.zxp "$folder/resources/zxp/"
for pair in "${licences[@]}"; do
  cp "${pair#*=}" "$folder/licences/${pair%%=*}.txt"
done
cp "$sdk/LICENSE.txt" "$folder/licences/webview2-sdk.txt"

mkdir -p "$dist"
zip_file=$dist/$name.zip
rm -f "$zip_file"
(cd "$stage" && zip -qrX "$zip_file" "$name")
say "$(du -h "$zip_file" | cut -f1) $zip_file"
echo "$zip_file"
