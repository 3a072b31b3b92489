#!/usr/bin/env bash
# Builds the libraries the MinGW-w64 cross build links statically, from Debian's source
# packages: libzip, brotli and ICU (its common library with the stub data: the case mapping
# and white space the program uses are compiled into the library), and GoogleTest from the
# sources Debian's googletest installs; adds nlohmann/json's headers. zlib comes from
# libz-mingw-w64-dev. All with the hardening of cmake/mingw-w64.cmake. ICU's own licence text
# is kept as share/licences/icu.txt, for the Windows package. Prints the prefix that holds
# them as its last line.
#
# The prefix is kept outside the work tree, keyed by the versions and by this script and the
# toolchain file, so that every clone shares it and a second run takes no time:
#   ${PENRIFT_MINGW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penrift/mingw-deps}/<key>/prefix
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

libzip_version=1.7.3-1
brotli_version=1.0.9-2
icu_version=72.1-3+deb12u1
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake

installed() { dpkg-query -W -f='${Package} ${Version}\n' "$@"; }
key=$({
  cat "$0" "$toolchain"
  installed g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest nlohmann-json3-dev
} | sha256sum | cut -c1-16)
cache=${PENRIFT_MINGW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/penrift/mingw-deps}
final=$cache/$key
if [ -f "$final/complete" ]; then
  echo "$final/prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time per cache: another clone may be building the same key.
exec 9>"$cache/$key.lock"
flock 9
if [ -f "$final/complete" ]; then
  echo "$final/prefix"
  exit 0
fi

jobs=$(nproc)
work=$(mktemp -d "$cache/$key.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
log=$work/build.log
# No trace of this build's temporary folder in the libraries' debug information, which the
# program's symbols and build id take in: the same sources give the same libraries anywhere.
export CFLAGS="-ffile-prefix-map=$work=mingw-deps" CXXFLAGS="-ffile-prefix-map=$work=mingw-deps"
started=$(date +%s)
step() { echo "mingw-deps: $*" >&2; }
run() { "$@" >>"$log" 2>&1 || { tail -n 30 "$log" >&2; step "failed: $*"; exit 1; }; }

# Sources: a deb-src list for the same suites as the machine's deb lines, used for this
# download only.
step "fetching the sources of libzip $libzip_version, brotli $brotli_version, icu $icu_version"
apt_dir=$work/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$work/src"
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && sed 's/^Types:.*/Types: deb-src/' "$list" >"$apt_dir/parts/$(basename "$list")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
else
  : >"$apt_dir/sources.list"
fi
apt_options=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists")
run apt-get "${apt_options[@]}" update
(cd "$work/src" && run apt-get "${apt_options[@]}" source \
  "libzip=$libzip_version" "brotli=$brotli_version" "icu=$icu_version")
src() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

cmake_build() {
  local name=$1 source=$2
  shift 2
  run cmake -S "$source" -B "$work/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run cmake --build "$work/build-$name" -j"$jobs"
  run cmake --install "$work/build-$name"
}

step "building libzip"
# Stored and Deflate entries only: no bzip2, xz or encryption back ends.
cmake_build libzip "$(src libzip)" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOC=OFF

step "building brotli"
cmake_build brotli "$(src brotli)" -DBROTLI_DISABLE_TESTS=ON
# brotli 1.0.9 always builds DLLs too; keep only the static libraries, under the names its
# pkg-config files link.
rm -f "$prefix"/bin/libbrotli*.dll "$prefix"/lib/libbrotli*.dll.a
for lib in common dec enc; do
  mv "$prefix/lib/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
done

step "building GoogleTest"
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=OFF

step "building ICU"
icu=$(src icu)/source
hardening=$(sed -n 's/^set(PENRIFT_MINGW_HARDENING "\(.*\)")$/\1/p' "$toolchain")
[ -n "$hardening" ] || { step "no PENRIFT_MINGW_HARDENING in $toolchain"; exit 1; }
mkdir -p "$work/icu-host" "$work/icu-windows"
# A cross build reads its tool settings from a configured host tree. Only the data would
# need the host's tools, and the stub data is built without them.
(cd "$work/icu-host" && run "$icu/configure" && run make config/icucross.mk config/icucross.inc)
(cd "$work/icu-windows" && run "$icu/configure" --host="$triple" \
  --with-cross-build="$work/icu-host" --prefix="$prefix" --enable-static --disable-shared \
  --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex \
  --disable-tools CC="$triple-gcc-posix" CXX="$triple-g++-posix" \
  CPPFLAGS="-DU_STATIC_IMPLEMENTATION" CFLAGS="-O2 $hardening $CFLAGS" \
  CXXFLAGS="-O2 $hardening $CXXFLAGS")
mkdir -p "$work/icu-windows/lib"  # made by the top-level make, which is not run
run make -C "$work/icu-windows/stubdata" -j"$jobs"
run make -C "$work/icu-windows/common" -j"$jobs" install
cp "$work/icu-windows/stubdata/libsicudt.a" "$prefix/lib/libsicudt.a"
mkdir -p "$prefix/share/licences"
cp "$icu/../LICENSE" "$prefix/share/licences/icu.txt"

# nlohmann/json is header-only: its headers and CMake package, without the rest of the build
# machine's /usr/include.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
rm -f "$prefix"/lib/pkgconfig/*.pc "$prefix/bin/brotli.exe"

rm -rf "$final"
mkdir -p "$final"
mv "$prefix" "$final/prefix"
echo "built in $(($(date +%s) - started)) s: libzip $libzip_version, brotli $brotli_version," \
  "icu $icu_version (common, stub data), $(installed googletest)" >"$final/complete"
step "$(cat "$final/complete")"
echo "$final/prefix"
