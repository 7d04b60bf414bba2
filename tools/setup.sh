#!/usr/bin/env bash
# Installs what the build (and with --tests, the tests) need on Debian 12, then configures
# and builds into the given build folder. Sourced by run.sh and test.sh.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libsodium-dev libgd-dev
  libcurl4-openssl-dev libc-ares-dev unixodbc-dev qt6-base-dev libgtest-dev libgmock-dev
  fonts-dejavu-core)
test_packages=(sqlite3 python3 python3-pyftpdlib python3-aiosmtpd libsqliteodbc dnsmasq-base
  unrtf libqt6test6 qt6-qpa-plugins)

sestral_install_packages() {
  local wanted=("$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    bash -c "$cmd"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo -n bash -c "$cmd"
  else
    echo "Missing packages. Run this once, then try again:"
    echo "  sudo bash -c '$cmd'"
    return 1
  fi
}

# sestral_build BUILD_DIR [cmake options...]
sestral_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir"
}
