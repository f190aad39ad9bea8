#!/usr/bin/env bash
# Builds Quillet for Windows x86-64 (mingw-w64, from this Debian machine) and
# its installer, build-windows/Quillet-<version>-win64.exe.
#   bash scripts/windows.sh          the libraries (scripts/windows-deps.sh),
#                                    the program and the installer
#   bash scripts/windows.sh --test   the same, then the Windows tests under
#                                    wine and the installer's own test
# Run as root on a fresh machine (the libraries' script installs what it
# needs). The build folder is build-windows/ (or $QUILLET_WINDOWS_BUILD_DIR).
# Each stage prints its time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLET_WINDOWS_BUILD_DIR:-$top/build-windows}
run_tests=0
[[ ${1:-} == --test ]] && run_tests=1

stage_start=$SECONDS
stage_done() { printf '== windows: %s: %d s\n' "$1" $((SECONDS - stage_start)); stage_start=$SECONDS; }

deps=$(bash "$top/scripts/windows-deps.sh" | tail -n 1)
stage_done "libraries ($deps)"

# The window's pictures are drawn by a host program of the Linux build (the
# Windows build has no SVG renderer); the test command has built it already.
linux_build=${QUILLET_BUILD_DIR:-$top/build}
if [[ ! -f $linux_build/CMakeCache.txt ]]; then
  bash "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux_build" -j"$(nproc)" --target quillet-prerender >/dev/null
stage_done "picture drawing program (Linux build)"

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DQUILLET_WINDOWS_DEPS_PREFIX="$deps" -DCMAKE_BUILD_TYPE=Release \
  -DQUILLET_PRERENDER_TOOL="$linux_build/prerender/quillet-prerender" \
  -DQUILLET_BUILD_TESTS=$([[ $run_tests == 1 ]] && echo ON || echo OFF) "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
stage_done "program built"

(cd "$build" && cpack -G NSIS >/dev/null)
installer=$(ls "$build"/Quillet-*-win64.exe)
stage_done "installer $installer"

if [[ $run_tests == 1 ]]; then
  # One wine prefix for the whole run, made and warmed before the tests start
  # (ctest runs them two at a time), and stopped at the end.
  export WINEPREFIX=${WINEPREFIX:-$build/wine}
  source "$top/scripts/wine-env.sh" "$deps"
  trap quillet_wine_stop EXIT
  stage_done "wine ready"
  # The Windows programs talk to the Linux simulator over loopback.
  cmake --build "$linux_build" -j"$(nproc)" --target quillet-authority >/dev/null
  sim_out=$(mktemp)
  "$linux_build/sim/quillet-authority" --port 0 >"$sim_out" 2>&1 &
  sim_pid=$!
  trap 'kill $sim_pid 2>/dev/null; rm -f "$sim_out"; quillet_wine_stop' EXIT
  for _ in $(seq 100); do grep -q '^listening on' "$sim_out" && break; sleep 0.1; done
  sim_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$sim_out")
  [[ -n $sim_port ]] || { cat "$sim_out" >&2; echo "windows: the simulator did not start" >&2; exit 1; }
  export QUILLET_SIM_URL=http://127.0.0.1:$sim_port
  (cd "$build" && ctest --output-on-failure -j"$(nproc)" -L windows)
  stage_done "tests under wine"
  bash "$top/tests/windows/installer_test.sh" "$installer" "$deps"
  stage_done "installer test"
fi
echo "$installer"
