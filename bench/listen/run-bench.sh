#!/usr/bin/env bash
# Frame figures of the listen tab's visuals (backdrop and level meter) on the test X server while a
# real matcher listens to a song playing into the test sound server: frames a second, the GUI
# thread's CPU share, the longest frame and what a frame costs; then the same with reduce motion,
# with a made-up song fed straight into the visuals, and with parts of the scene left out to show
# where the time goes. Run it among the test services from the build folder's parent:
#   scripts/with-services.sh bench/listen/run-bench.sh [build dir] [seconds per run]
set -euo pipefail
build="$(realpath "${1:-build}")"
seconds="${2:-10}"
viewer="$build/bench/listen/murvane_listen_viewer"
if [ -z "${MURVANE_TEST_DISPLAY:-}" ]; then
    echo "run inside scripts/with-services.sh (it starts the X and sound servers)" >&2
    exit 2
fi
work="$(mktemp -d /tmp/murvane-listen-bench-XXXXXX)"
player=""
cleanup() {
    if [ -n "$player" ]; then kill "$player" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A song-like sound: a bass and a chord that pulse twice a second, over a little pink noise.
sox -n -r 48000 -c 5 -t wav - synth 60 sine 55 sine 220 sine 277 sine 330 sine 1760 tremolo 2 90 2>/dev/null |
    sox -t wav - -c 1 "$work/song.wav" remix - gain -3 2>/dev/null
sox -n -r 48000 -c 1 "$work/noise.wav" synth 60 pinknoise gain -30 2>/dev/null
sox -m "$work/song.wav" "$work/noise.wav" "$work/mix.wav" 2>/dev/null
( while true; do paplay --device=speakers --latency-msec=20 "$work/mix.wav" || exit 0; done ) &
player=$!

run() {
    DISPLAY="$MURVANE_TEST_DISPLAY" QT_QPA_PLATFORM=xcb "$viewer" --bench "$seconds" "$@" | grep -v '^status '
}
echo "== while listening to the computer's audio, a song playing"
run --live 0
run --live 0 --reduce-motion
echo "== a made-up song fed into the visuals (no capture, no matching)"
run
run --reduce-motion
echo "== where the time goes (made-up song)"
run --hide backdrop
run --hide levelMeter
run --hide backdrop --hide levelMeter
