#!/usr/bin/env bash
# A picture of the confirmation screen after a real login against the
# authority simulator, with a SoftHSM2 token listed, on a virtual X display:
# the login test drives the window and saves docs/confirmation-screen.png.
#   scripts/screenshot-confirmation.sh [build-dir]     (default: <source>/build)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
out="$top/docs/confirmation-screen.png"

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$build"
fi
cmake --build "$build" -j2 --target quillet-authority login_flow_guitest

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"   # the test's log file and token land here

rm -f "$out"
QUILLET_SCREENSHOT_DIR="$top/docs" QT_QPA_PLATFORM=xcb \
    QUILLET_SOURCE_DIR="$top" QUILLET_BINARY_DIR="$build" \
    xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
    "$build/tests/app/login_flow_guitest" \
    --gtest_filter='LoginFlow.SigningApplicationReachesTheConfirmationScreenWithItsTokens' >"$work/test.out" 2>&1 \
    || { cat "$work/test.out" >&2; echo "screenshot-confirmation.sh: the login test failed" >&2; exit 1; }

[[ -s $out ]] || { echo "screenshot-confirmation.sh: $out was not written" >&2; exit 1; }
echo "wrote $out"
