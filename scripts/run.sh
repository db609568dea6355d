#!/usr/bin/env bash
# Installs what is missing, builds Murvane and runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" app
"$root/scripts/build.sh"
exec "${MURVANE_BUILD_DIR:-$root/build}/src/shell/murvane" "${@:---version}"
