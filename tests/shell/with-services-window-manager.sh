#!/usr/bin/env bash
# with-services.sh gives its X server a window manager that has taken the display before the
# command starts, keeps Qt off screen for every other test, and stops that window manager, and no
# other, when the command ends. The run's own window manager is told from another run's (the test
# command's, when this runs under with-services itself) by the runtime folder in its environment.
# Usage: with-services-window-manager.sh <path to with-services.sh>
set -euo pipefail
script="$(realpath "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/murvane-window-manager.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Inside the run: what the command finds on its X server, and the id of the run's window manager.
# The run is kept off the session bus of a run around this test: a sound server started there
# would claim the bus name of that run's sound servers (another such test may run beside this one).
# shellcheck disable=SC2016
env -u DBUS_SESSION_BUS_ADDRESS bash "$script" sh -c '
    {
        echo "platform=${QT_QPA_PLATFORM:-}"
        echo "display=${DISPLAY:-}"
        xprop -display "$MURVANE_TEST_DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>&1 | sed "s/^/check=/"
        for pid in $(pgrep -x openbox); do
            if tr "\0" "\n" 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
                echo "own=$pid"
            fi
        done
    } >"$0"' "$work/inside"

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
grep -qx "platform=offscreen" "$work/inside" || fail "Qt does not render off screen by default: $(grep platform= "$work/inside")"
grep -qx "display=" "$work/inside" || fail "the command was given a display: $(grep display= "$work/inside")"
grep -q "^check=.*window id" "$work/inside" || fail "no window manager had taken the X server: $(grep check= "$work/inside")"
owners="$(grep -c "^own=" "$work/inside" || true)"
[ "$owners" = 1 ] || fail "the run has $owners window managers of its own, not one"
own="$(sed -n 's/^own=//p' "$work/inside" | head -n 1)"

if [ -n "$own" ]; then
    for _ in $(seq 1 50); do
        [ -d "/proc/$own" ] || break
        sleep 0.1
    done
    if [ -d "/proc/$own" ]; then
        fail "the run's window manager (pid $own) still runs"
        kill "$own" 2>/dev/null || true
    fi
fi
# The window manager of the run around this test, if there is one, goes on: its check window,
# which goes with it, is still there (the root window keeps naming it either way).
if [ -n "${MURVANE_TEST_DISPLAY:-}" ]; then
    check="$(xprop -display "$MURVANE_TEST_DISPLAY" -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')"
    if [ -z "$check" ] || ! xprop -display "$MURVANE_TEST_DISPLAY" -id "$check" _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; then
        fail "the window manager of the surrounding run was stopped"
    fi
fi
[ "$failed" = 0 ] && echo "the run's window manager ($own) had the display and was stopped with the run"
exit "$failed"
