#!/usr/bin/env bash
# Installs what is missing, builds Murvane (without its tests and benchmarks) and runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export MURVANE_BUILD_DIR="${MURVANE_BUILD_DIR:-$root/build-app}"
"$root/scripts/deps.sh" app
"$root/scripts/build.sh" -DMURVANE_BUILD_TESTS=OFF -DMURVANE_BUILD_BENCH=OFF
# Opens the main window; arguments (a file, a murvane:// link, --listen) pass through.
exec "$MURVANE_BUILD_DIR/src/shell/murvane" "$@"
