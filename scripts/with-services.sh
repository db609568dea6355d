#!/usr/bin/env bash
# Runs a command among the services the tests need, all private to this run and stopped afterwards:
#   - a home, runtime and data folder of its own, so no test touches the user's files;
#   - a PulseAudio server with two null sinks: "speakers" (the default sink, whose monitor is the
#     computer's own output) and "micfeed", remapped as the default source "mic";
#   - an X server (Xvfb) for the checks that must see real rendering, on $MURVANE_TEST_DISPLAY,
#     with a window manager (openbox, configured by openbox-rc.xml beside this script) that frames,
#     focuses and closes its windows as a desktop does;
#   - a private D-Bus session bus with an unlocked gnome-keyring as the Secret Service.
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/murvane-test.XXXXXX")"
pulse_pid=""
pulse_started=""
xvfb_pid=""
wm_pid=""
here="$(cd "$(dirname "$0")" && pwd)"

# Whether a process id names a sound server started with this run's runtime folder.
own_pulse() {
    case "$1" in '' | *[!0-9]*) return 1 ;; esac
    { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
}

# Runs a check every tenth of a second until it holds, for ten seconds at most; whether it held.
within_ten_seconds() {
    for _ in $(seq 1 100); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

cleanup() {
    # pactl reaches the server of this run's runtime folder only; the id is checked again before a kill.
    if [ -n "$pulse_started" ]; then
        pactl exit >/dev/null 2>&1 || true
    fi
    if [ -n "$pulse_pid" ] && own_pulse "$pulse_pid"; then
        for _ in $(seq 1 20); do
            [ -d "/proc/$pulse_pid" ] || break
            sleep 0.1
        done
        if own_pulse "$pulse_pid"; then
            kill "$pulse_pid" 2>/dev/null || true
        fi
    fi
    # The window manager first: it is a client of the X server below.
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" 2>/dev/null || true
        for _ in $(seq 1 20); do
            kill -0 "$wm_pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$wm_pid" 2>/dev/null; then
            kill -KILL "$wm_pid" 2>/dev/null || true
        fi
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# A signal (a time-out of the test runner, Ctrl-C) ends the script through its exit trap too.
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_DOCUMENTS_DIR="$HOME/Documents"
mkdir -p "$HOME/Documents" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# Keep the corpus cache where a developer's later runs find it again.
export MURVANE_CACHE_DIR="${MURVANE_CACHE_DIR:-${SUDO_HOME:-/var/tmp}/murvane-cache}"
mkdir -p "$MURVANE_CACHE_DIR"

# The sound server.
pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=speakers" \
    --load="module-null-sink sink_name=micfeed" \
    --load="module-remap-source master=micfeed.monitor source_name=mic" \
    --log-target=file:"$work/pulseaudio.log" 2>>"$work/pulseaudio.log" || true
for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
        break
    fi
    sleep 0.1
done
if pactl info >/dev/null 2>&1; then
    pulse_started=1
    pactl set-default-sink speakers
    pactl set-default-source mic
    # The server this run started writes its process id into this run's runtime folder; a search by
    # name could find the server of another run beside this one. The id is kept only while that
    # process still runs with this run's runtime folder.
    pulse_pid="$(cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null || true)"
    if ! own_pulse "$pulse_pid"; then
        pulse_pid=""
    fi
    export MURVANE_TEST_PULSE=1
else
    echo "with-services: the sound server did not start; see $work/pulseaudio.log" >&2
    cat "$work/pulseaudio.log" >&2 || true
    exit 1
fi

# The X server, on a display it picks itself and names once it takes connections: runs from other
# work trees start theirs at the same time, and a number merely seen free can be taken meanwhile.
# -noreset: the server does not start afresh whenever its last client hangs up, turning away a
# client that connects at that moment.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! within_ten_seconds test -s "$work/xvfb.display"; then
    echo "with-services: the X server did not start; see $work/xvfb.log" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi
MURVANE_TEST_DISPLAY=":$(head -n 1 "$work/xvfb.display")"
export MURVANE_TEST_DISPLAY

# The window manager of that X server, with this run's home and a configuration of its own. It has
# taken the display once it names its check window on the root window; until then a window mapped
# there would stay unframed.
DISPLAY="$MURVANE_TEST_DISPLAY" openbox --sm-disable --config-file "$here/openbox-rc.xml" \
    >"$work/openbox.log" 2>&1 </dev/null &
wm_pid=$!
wm_has_display() {
    xprop -display "$MURVANE_TEST_DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
if ! within_ten_seconds wm_has_display; then
    echo "with-services: the window manager did not take the X server; see $work/openbox.log" >&2
    cat "$work/openbox.log" >&2 || true
    exit 1
fi

# Qt renders off screen unless a test asks for the X server itself.
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# The session bus and the Secret Service, then the command. The tests start only once the keyring
# owns its bus name and has answered one store: a test that reached the bus first would otherwise
# have the bus start a second, locked keyring.
# Not exec'd: the exit trap above must still stop this run's sound and X servers afterwards
# (with exec every run left its Xvfb and PulseAudio running).
status=0
dbus-run-session -- sh -c '
    printf "murvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    i=0
    while [ "$i" -lt 100 ]; do
        if [ -S "$XDG_RUNTIME_DIR/keyring/control" ] &&
            dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true"; then
            break
        fi
        i=$((i + 1))
        sleep 0.1
    done
    if printf probe | secret-tool store --label=probe murvane-test probe >/dev/null 2>&1; then
        secret-tool clear murvane-test probe >/dev/null 2>&1 || true
    else
        echo "with-services: the keyring did not answer; tests of the session store will fail" >&2
    fi
    "$@"
    status=$?
    # Stop only the keyring of this run: others may run beside it with their own runtime folder.
    for pid in $(pgrep -u "$(id -u)" gnome-keyring 2>/dev/null); do
        # The silencing comes first: a keyring that ended since pgrep makes the redirection itself fail.
        if tr "\0" "\n" 2>/dev/null <"/proc/$pid/environ" | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    exit $status
' murvane-tests "$@" || status=$?
exit "$status"
