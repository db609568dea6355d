/*
 * Supplies the shell script that startSwap writes to swap.sh and runs. The script records its
 * progress in `state`, and its exit handler alone turns that into an outcome word, a cleanup and a
 * restart, so a new step must set `state` as soon as it has taken effect.
 */
#include "SwapScript.h"

namespace SwapScript {

QByteArray text()
{
    // The helper's exit status picks the path: 0 means exchanged, 75 (also the preset when there
    // is no helper) leads to the two moves, and another value such as 1 exits with `state` still
    // "locked", which writes "failed" and starts the old program again. The raw string ends at the
    // first )sh" so the script must not contain that sequence.
    return QByteArrayLiteral(R"sh(#!/bin/sh
# Puts a downloaded Murvane in place of the installed one after the running program has quit.
# Every path arrives as an argument; nothing in this text comes from the program or the download.
set -eu
LOCK="${1:?}"; APP="${2:?}"; NEW="${3:?}"; STAGING="${4:?}"; WORK="${5:?}"; EXCHANGE="${6:?}"
for path in "$LOCK" "$APP" "$NEW" "$STAGING" "$WORK" "$EXCHANGE"; do
    case "$path" in
        /*) ;;
        *) exit 64 ;;
    esac
done
OLD="$STAGING/previous"
state=waiting
waiter=
finish() {
    trap - EXIT HUP INT TERM
    if [ -n "$waiter" ]; then kill "$waiter" 2>/dev/null || true; fi
    outcome=
    case "$state" in
        moved) mv -T -- "$OLD" "$APP" 2>/dev/null || true; outcome=failed ;;
        locked) outcome=failed ;;
        exchanged) outcome=installed ;;
        swapped) outcome=installed-by-moving ;;
    esac
    if [ -n "$outcome" ] && [ -d "$APP" ]; then
        printf '%s\n' "$outcome" > "$APP/update-outcome" 2>/dev/null || true
    fi
    rm -rf -- "$STAGING" "$WORK"
    if [ -n "$outcome" ] && [ -f "$APP/bin/murvane" ] && [ -x "$APP/bin/murvane" ]; then
        "$APP/bin/murvane" </dev/null >/dev/null 2>&1 &
    fi
}
trap finish EXIT
trap 'exit 1' HUP INT TERM
# The program holds this lock for as long as it runs (its descriptor is not inherited here).
flock "$LOCK" true &
waiter=$!
if wait "$waiter"; then waiter=; else waiter=; state=locked; exit 1; fi
state=locked
# One atomic exchange, so that the installed path holds a whole folder even if this script is
# killed or the power goes. Catchable signals are ignored for that one step (the helper inherits
# it), so the script always knows whether the exchange happened.
status=75
if [ -f "$EXCHANGE" ] && [ -x "$EXCHANGE" ]; then
    trap '' HUP INT TERM
    status=0
    "$EXCHANGE" "$NEW" "$APP" || status=$?
    if [ "$status" = 0 ]; then state=exchanged; fi
    trap 'exit 1' HUP INT TERM
fi
case "$status" in
    0) ;;
    75)
        # No exchange here: two moves, with the old folder put back if stopped in between.
        mv -T -- "$APP" "$OLD"
        state=moved
        mv -T -- "$NEW" "$APP"
        state=swapped
        ;;
    *) exit 1 ;;
esac
)sh");
}

} // namespace SwapScript
