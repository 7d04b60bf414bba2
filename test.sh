#!/usr/bin/env bash
# Builds and runs every test. Non-zero exit when anything fails.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
sestral_install_packages "${build_packages[@]}" "${test_packages[@]}"
sestral_build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
