#!/usr/bin/env bash
# Pictures of the three screens of the main window (login, confirmation,
# final) and of the encryption password dialog, for docs/. The end-to-end
# tests drive the real window against the authority simulator and a SoftHSM2
# token on a virtual X display (Xvfb) and save what they show.
#   scripts/screenshots.sh [build-dir]     (default: <source>/build)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
docs="$top/docs"

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$top" -B "$build"
fi
cmake --build "$build" -j2 --target quillet-authority download_signing_guitest download_encryption_guitest

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"   # the tests' log file and token land here

shoot() {  # test program, test filter
    QUILLET_SCREENSHOT_DIR="$docs" QT_QPA_PLATFORM=xcb \
        QUILLET_SOURCE_DIR="$top" QUILLET_BINARY_DIR="$build" \
        xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
        "$build/tests/app/$1" --gtest_filter="$2" >"$work/$1.out" 2>&1 \
        || { cat "$work/$1.out" >&2; echo "screenshots.sh: $1 failed" >&2; exit 1; }
}
shoot download_signing_guitest 'Enrolment.SigningCertificateIsStoredBesideItsKeyAndConfirmed'
shoot download_encryption_guitest 'Enrolment.EncryptionCertificateIsSavedOwnerOnlyAndOpensWithItsPassword'

for name in screen-1-login screen-2-confirmation screen-3-final encryption-password-dialog; do
    [[ -s $docs/$name.png ]] || { echo "screenshots.sh: $docs/$name.png was not written" >&2; exit 1; }
    echo "wrote $docs/$name.png"
done
