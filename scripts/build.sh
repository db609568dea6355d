#!/usr/bin/env bash
# Configures and builds Murvane into build/ (or $MURVANE_BUILD_DIR). Warnings are errors in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MURVANE_BUILD_DIR:-$root/build}"
werror=OFF
if [ -n "${CI:-}" ]; then
    werror=ON
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURVANE_WERROR="$werror" "$@"
# MURVANE_JOBS limits parallel compiles (several builds sharing one machine).
cmake --build "$build" -j "${MURVANE_JOBS:-$(nproc)}"
