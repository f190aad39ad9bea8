#!/usr/bin/env bash
# Builds the check program of the Windows libraries with cmake/mingw-w64.cmake
# and runs it under wine, offscreen. The libraries are those of
# scripts/windows-deps.sh (its `current` prefix, or $QUILLET_WINDOWS_DEPS_PREFIX).
# The build goes to /tmp/quillet-windows-smoke (or $1).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/quillet-windows-smoke}
deps=${QUILLET_WINDOWS_DEPS_PREFIX:-${QUILLET_WINDOWS_DEPS:-$top/.windows-deps}/current}
deps=$(realpath -m "$deps")
[[ -f $deps/.built/qtbase ]] || { echo "no Windows libraries in $deps: run scripts/windows-deps.sh" >&2; exit 1; }

start=$SECONDS
cmake -S "$top/scripts/windows-smoke" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DQUILLET_WINDOWS_DEPS_PREFIX="$deps" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
nice -n 19 cmake --build "$build" -j2
echo "== built in $((SECONDS - start)) s"

start=$SECONDS
source "$top/scripts/wine-env.sh" "$deps"
trap quillet_wine_stop EXIT
echo "== wine ready in $((SECONDS - start)) s"
start=$SECONDS
wine "$build/windows_smoke.exe" </dev/null
echo "== ran in $((SECONDS - start)) s"
