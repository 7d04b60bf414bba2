#!/usr/bin/env bash
# The Debian 12 packages that the build (build_packages) and the tests (test_packages) need,
# and the functions that install those missing and configure and build a build folder.
# Sourced by run.sh and test.sh, which choose the packages and what to build: sourcing it
# installs and builds nothing.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libsodium-dev libgd-dev
  libcurl4-openssl-dev libc-ares-dev unixodbc-dev qt6-base-dev libgtest-dev libgmock-dev
  fonts-dejavu-core zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)
test_packages=(sqlite3 python3 python3-pyftpdlib python3-aiosmtpd libsqliteodbc dnsmasq-base
  unrtf libqt6test6 qt6-qpa-plugins systemd logrotate gzip bzip2 xz-utils zstd)

# Runs apt-get as root (directly or through sudo -n). While another installation holds the
# package manager's lock, it waits (dpkg's own wait, then again every 10 seconds, up to an
# hour) instead of failing.
sestral_apt_get() {
  local as_root=() log status waited=0
  [ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
  log=$(mktemp)
  while :; do
    status=0
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${SESTRAL_APT_LOCK_TIMEOUT:-60}" "$@" 2>&1 | tee "$log" ||
      status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ] && [ "$waited" -lt 3600 ] &&
      grep -qiE 'could not get lock|unable to (acquire|lock)|is another process using it' "$log"; then
      echo "Another installation is using the package manager; waiting for it to finish ..."
      sleep 10
      waited=$((waited + 10))
      continue
    fi
    rm -f "$log"
    return "$status"
  done
}

sestral_install_packages() {
  local wanted=("$@") missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! { command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; }; then
    echo "Missing packages. Run this once, then try again:"
    echo "  sudo bash -c 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}'"
    return 1
  fi
  sestral_apt_get update
  sestral_apt_get install -y "${missing[@]}"
}

# sestral_configure BUILD_DIR [cmake options...]: once, when the build folder has none yet.
sestral_configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

# sestral_build BUILD_DIR [cmake options...]: everything, the tests included.
sestral_build() {
  sestral_configure "$@"
  cmake --build "$1"
}

# sestral_build_target BUILD_DIR TARGET: that program and what it needs, nothing more.
sestral_build_target() {
  sestral_configure "$1"
  cmake --build "$1" --target "$2"
}
