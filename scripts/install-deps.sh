#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quenbar Download needs.
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

packages=(
  # build
  cmake ninja-build g++ pkg-config git
  libcurl4-openssl-dev libssl-dev ca-certificates
  libasio-dev nlohmann-json3-dev libsecret-1-dev libbrotli-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # native tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  openssl curl gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth xdotool imagemagick openbox x11-utils
  # the whole-program benchmark (bench/app)
  jq
  # checks of the installed desktop entry and AppStream file
  desktop-file-utils appstream
  # fuzzing the parsers, formatting
  clang libclang-rt-14-dev clang-format
  # run time: the monochrome font of the web interface's symbols
  fonts-symbola
  # web interface build and browser tests
  chromium fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
