#!/usr/bin/env bash
# Builds the project and runs every benchmark program (bench/*/<name>_bench),
# each printing its figures beside their floors and the ratios.
# Extra arguments go to cmake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLET_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$@"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QUILLET_SOURCE_DIR=$top QUILLET_BINARY_DIR=$build
status=0
for program in $(find "$build/bench" -maxdepth 2 -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $(basename "$program")"
  work=$(mktemp -d)
  (cd "$work" && "$program") || status=1
  rm -rf "$work"
done
exit $status
