#!/usr/bin/env bash
# Pictures of the Windows program's window as Windows draws it: the window
# road test (tests/windows/window_road_guitest.cpp) run under wine with Qt's
# Windows platform plugin, through wine's X11 driver on a virtual display, at
# 96 and 144 DPI (the prefix's LogPixels), against the Linux simulator. The
# pictures go to <out>/<dpi>/windows-screen-<n>-<screen>.png, to be set beside
# the Linux ones (scripts/screenshots.sh).
#   scripts/windows-screenshots.sh [out]     (default: build-windows/screenshots)
#   QUILLET_SCREENSHOT_DPIS="96 120 192" picks other DPIs.
# Needs the Windows build with its tests (bash scripts/windows.sh --test).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLET_WINDOWS_BUILD_DIR:-$top/build-windows}
linux_build=${QUILLET_BUILD_DIR:-$top/build}
out=$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)
# The libraries' prefix the build was configured with.
deps=$(sed -n 's/^QUILLET_WINDOWS_DEPS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
program=$build/tests/windows/window_road_guitest.exe
[[ -f $program && -d $deps ]] || { echo "windows-screenshots: build $program first (scripts/windows.sh --test)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$linux_build" --target quillet-authority >/dev/null
"$linux_build/sim/quillet-authority" --port 0 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^listening on' "$work/sim.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
[[ -n $port ]] || { cat "$work/sim.out" >&2; exit 1; }
export QUILLET_SIM_URL=http://127.0.0.1:$port

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

for dpi in ${QUILLET_SCREENSHOT_DPIS:-96 144}; do
  (
    export QUILLET_WINE_DISPLAY=$display WINEPREFIX=$work/wine-$dpi
    source "$top/scripts/wine-env.sh" "$deps"
    trap quillet_wine_stop EXIT
    # The display scale as Windows keeps it; read by each program at start.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    mkdir -p "$out/$dpi" "$work/run-$dpi"
    cd "$work/run-$dpi"
    QUILLET_SCREENSHOT_DIR=$(winepath -w "$out/$dpi") \
      wine "$program" --gtest_filter='WindowRoad.Signing*' >"$work/run-$dpi.out" 2>&1 \
      || { cat "$work/run-$dpi.out" >&2; echo "windows-screenshots: the window road failed at $dpi DPI" >&2; exit 1; }
  )
  ls "$out/$dpi"/*.png
done
