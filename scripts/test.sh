#!/usr/bin/env bash
# Installs what is missing, builds Murvane with its tests, starts the services the tests use and runs
# every test. Extra arguments go to ctest (for example -R Dsp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
# A failed test runs once more before it counts as failed: the sound-server, browser and keyring
# tests share one machine with everything else, and a rare stall of theirs must not hide the rest.
# ctest's summary still lists every test that needed the second run.
exec "$root/scripts/with-services.sh" \
    ctest --test-dir "${MURVANE_BUILD_DIR:-$root/build}" --output-on-failure --no-tests=error \
    --repeat until-pass:2 -j "${MURVANE_JOBS:-$(nproc)}" "$@"
