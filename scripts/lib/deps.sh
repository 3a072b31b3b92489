# Installs what the scripts need on a Debian 12 machine: Debian packages with apt-get (as
# root; otherwise the exact apt-get line is printed and the caller stops), npm packages from
# the lock file.

# Everything a build, a run and every test layer need.
PENRIFT_DEBIAN_PACKAGES=(
  build-essential cmake pkg-config git
  libzip-dev zlib1g-dev libicu-dev nlohmann-json3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev
  googletest libgtest-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev wine wine64
  xvfb xdotool x11-utils openbox imagemagick chromium tesseract-ocr tesseract-ocr-eng
  at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0
  clang clang-format libclang-rt-14-dev
  libarchive-tools p7zip-full unzip zip python3 python3-pefile e2fsprogs procps time
  curl ca-certificates osslsigncode openssl softhsm2 libengine-pkcs11-openssl
)

missing_debian_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$pkg"
  done
}

ensure_debian_packages() {
  local missing
  mapfile -t missing < <(missing_debian_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >&2 && apt-get install -y -q "${missing[@]}" >&2
}

ensure_node() {
  if command -v node >/dev/null && command -v npm >/dev/null; then return 0; fi
  ensure_debian_packages nodejs npm
}

# npm packages from the lock file; reinstalled only when the lock file changed.
ensure_npm_packages() {
  local root=$1 stamp="$1/node_modules/.penrift-lock"
  [ -f "$root/package-lock.json" ] || return 0
  ensure_node || return 1
  if [ -f "$stamp" ] && cmp -s "$stamp" "$root/package-lock.json"; then return 0; fi
  (cd "$root" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2) &&
    cp "$root/package-lock.json" "$stamp"
}
