#!/usr/bin/env bash
# The main job: set up, build, run. See README.md.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
sestral_install_packages "${build_packages[@]}"
sestral_build build
exec build/tools/sestral-job "$@"
