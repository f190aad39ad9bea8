#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build=${QUILLET_BUILD_DIR:-$top/build}
cd "$build"
ctest --output-on-failure -j"$(nproc)"
