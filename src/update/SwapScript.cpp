#include "SwapScript.h"

namespace SwapScript {

QByteArray text()
{
    return QByteArrayLiteral(R"sh(#!/bin/sh
# Puts a downloaded Murvane in place of the installed one after the running program has quit.
# Every path arrives as an argument; nothing in this text comes from the program or the download.
set -eu
LOCK="${1:?}"; APP="${2:?}"; NEW="${3:?}"; STAGING="${4:?}"; WORK="${5:?}"
for path in "$LOCK" "$APP" "$NEW" "$STAGING" "$WORK"; do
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
        swapped) outcome=installed ;;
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
mv -T -- "$APP" "$OLD"
state=moved
mv -T -- "$NEW" "$APP"
state=swapped
)sh");
}

} // namespace SwapScript
