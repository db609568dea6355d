#!/usr/bin/env bash
# Builds one fuzz target of the companion's readers (or the router's JSON bodies) with clang and libFuzzer and runs it for a bounded
# time. Usage: run-fuzz.sh <source root> <work dir> <target> [seconds]
# For a longer run by hand: MURVANE_FUZZ_SECONDS=3600 tests/companion/fuzz/run-fuzz.sh . /tmp/fuzz FuzzMultipartReader
set -euo pipefail
root="$1"; work="$2"; target="$3"; seconds="${MURVANE_FUZZ_SECONDS:-${4:-30}}"
compiler="$(command -v clang++-14 || command -v clang++ || true)"
if [ -z "$compiler" ]; then
    echo "clang++-14 is missing (scripts/deps.sh test installs clang-14 and libclang-rt-14-dev)" >&2
    exit 1
fi
src="$root/src/companion"
here="$root/tests/companion/fuzz"
mkdir -p "$work/$target-corpus"
# Every source of the module but the server itself (the router's target needs the routes, stores
# and file operations; the readers' targets use only a few of them).
# The module links the small network helpers too.
net="$root/src/net"
sources=("$net"/*.cpp)
for file in "$src"/*.cpp; do
    [ "$(basename "$file")" = CompanionServer.cpp ] || sources+=("$file")
done
"$compiler" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" -I"$net" "$here/$target.cpp" "${sources[@]}" -pthread \
    -o "$work/$target"
seeds="$here/seeds/$target"
cd "$work"
# The corpus grows in the work folder; the committed seeds are read only.
"./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=300000 -print_final_stats=1 \
    "$work/$target-corpus" "$seeds"
