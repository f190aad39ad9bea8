#!/usr/bin/env bash
# Builds the Debian package of the program into the build folder:
#   build/quillet_<version>_<arch>.deb      (QUILLET_BUILD_DIR moves it)
# Install it with `apt install ./build/quillet_<version>_<arch>.deb`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLET_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build"
rm -rf "$build/_CPack_Packages"
ls "$build"/quillet_*.deb
