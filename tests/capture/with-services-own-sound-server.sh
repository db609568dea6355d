#!/usr/bin/env bash
# with-services.sh must stop the sound server it started and no other. Another run's server is
# stood in for by a process named "pulseaudio" that a name search returns, and the polite way of
# stopping ("pactl exit") is made to fail so that the script has to stop its server by id.
# Usage: with-services-own-sound-server.sh <path to with-services.sh>
set -euo pipefail
script="$(realpath "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/murvane-own-pulse.XXXXXX")"
decoy_pid=""
cleanup() {
    if [ -n "$decoy_pid" ]; then kill "$decoy_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/decoy" "$work/bin"
cp "$(command -v sleep)" "$work/decoy/pulseaudio"
"$work/decoy/pulseaudio" 120 &
decoy_pid=$!

real_pgrep="$(command -v pgrep)"
real_pactl="$(command -v pactl)"
cat > "$work/bin/pgrep" <<FAKE
#!/usr/bin/env bash
for argument in "\$@"; do
    if [ "\$argument" = pulseaudio ]; then echo $decoy_pid; exit 0; fi
done
exec "$real_pgrep" "\$@"
FAKE
cat > "$work/bin/pactl" <<FAKE
#!/usr/bin/env bash
if [ "\${1:-}" = exit ]; then exit 1; fi
exec "$real_pactl" "\$@"
FAKE
chmod +x "$work/bin/pgrep" "$work/bin/pactl"

PATH="$work/bin:$PATH" bash "$script" sh -c 'cat "$XDG_RUNTIME_DIR/pulse/pid" > "$0"' "$work/own-pid"
own="$(cat "$work/own-pid")"
failed=0
if ! kill -0 "$decoy_pid" 2>/dev/null; then
    echo "FAIL: the other run's sound server (pid $decoy_pid) was stopped" >&2
    failed=1
fi
for _ in $(seq 1 50); do
    [ -d "/proc/$own" ] || break
    sleep 0.1
done
if [ -d "/proc/$own" ]; then
    echo "FAIL: the run's own sound server (pid $own) still runs" >&2
    kill "$own" 2>/dev/null || true
    failed=1
fi
[ "$failed" = 0 ] && echo "the run stopped its own sound server ($own) and left the other one ($decoy_pid)"
exit "$failed"
