#!/usr/bin/env bash
# The main job: set up, build, run. See README.md.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
sestral_install_packages "${build_packages[@]}"
[ -x build/tools/sestral-job ] || echo "Building the main job for the first time; this takes some minutes ..."
sestral_build_target build sestral-job
exec build/tools/sestral-job "$@"
