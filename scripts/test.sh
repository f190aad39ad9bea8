#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite; then builds
# the project once more with AddressSanitizer + UndefinedBehaviorSanitizer
# (leak checking on) and runs the suite again there. Any sanitizer report
# fails the test it occurs in.
# QUILLET_SANITIZER_RUN=0 skips the second run (a quicker local check).
# Last, the Windows build: its libraries, the program, the installer, and its
# tests under wine (scripts/windows.sh --test); QUILLET_WINDOWS_RUN=0 skips it.
# Each stage prints its time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stage_start=$SECONDS
stage_done() { printf '== test: %s: %d s\n' "$1" $((SECONDS - stage_start)); stage_start=$SECONDS; }

bash "$top/scripts/install-deps.sh"
stage_done "packages"
bash "$top/scripts/build.sh"
stage_done "Linux build"
build=${QUILLET_BUILD_DIR:-$top/build}
(cd "$build" && ctest --output-on-failure -j"$(nproc)")
stage_done "Linux tests"

if [[ ${QUILLET_SANITIZER_RUN:-1} != 0 ]]; then
  asan=${QUILLET_SANITIZER_BUILD_DIR:-$top/build-sanitizers}
  QUILLET_BUILD_DIR=$asan bash "$top/scripts/build.sh" \
    -DQUILLET_SANITIZE=address,undefined -DQUILLET_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0
  # The package test packs a release build; the sanitizer build is not one.
  stage_done "sanitizer build"
  (cd "$asan" && ctest --output-on-failure -j"$(nproc)" -LE package)
  stage_done "sanitizer tests"
fi

if [[ ${QUILLET_WINDOWS_RUN:-1} != 0 ]]; then
  bash "$top/scripts/windows.sh" --test
  stage_done "Windows build and tests under wine"
fi
