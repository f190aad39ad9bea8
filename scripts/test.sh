#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite; then builds
# the project once more with AddressSanitizer + UndefinedBehaviorSanitizer
# (leak checking on) and runs the suite again there. Any sanitizer report
# fails the test it occurs in.
# QUILLET_SANITIZER_RUN=0 skips the second run (a quicker local check).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build=${QUILLET_BUILD_DIR:-$top/build}
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

if [[ ${QUILLET_SANITIZER_RUN:-1} != 0 ]]; then
  asan=${QUILLET_SANITIZER_BUILD_DIR:-$top/build-sanitizers}
  QUILLET_BUILD_DIR=$asan bash "$top/scripts/build.sh" \
    -DQUILLET_SANITIZE=address,undefined -DQUILLET_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0
  # The package test packs a release build; the sanitizer build is not one.
  (cd "$asan" && ctest --output-on-failure -j"$(nproc)" -LE package)
fi
