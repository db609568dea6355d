#!/usr/bin/env bash
# Installs what is missing, builds Murvane with its tests, starts the services the tests use and runs
# every test. Extra arguments go to ctest (for example -R Dsp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
exec "$root/scripts/with-services.sh" \
    ctest --test-dir "${MURVANE_BUILD_DIR:-$root/build}" --output-on-failure --no-tests=error \
    -j "${MURVANE_JOBS:-$(nproc)}" "$@"
