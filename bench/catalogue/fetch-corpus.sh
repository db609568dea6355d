#!/usr/bin/env bash
# Fetches the benchmark music: Debian's warzone2100-music package, downloaded into the cache folder
# and unpacked there with dpkg-deb. Nothing is installed. Prints the folder of the unpacked files.
# Usage: bench/catalogue/fetch-corpus.sh [CACHE_DIR]   (default $MURVANE_CACHE_DIR or /var/tmp/murvane-cache)
# Several runs at once (parallel tests) fetch it once: the first holds a lock, the others wait.
set -euo pipefail

cache="${1:-${MURVANE_CACHE_DIR:-/var/tmp/murvane-cache}}"
target="$cache/warzone2100-music"
music="$target/usr/share/games/warzone2100/music"
mkdir -p "$cache"

exec 9>"$cache/.warzone2100-music.lock"
flock -w 300 9

if [ ! -d "$music" ]; then
    deb="$(ls "$cache"/warzone2100-music_*_all.deb 2>/dev/null | head -n 1 || true)"
    if [ -z "$deb" ]; then
        (cd "$cache" && apt-get download warzone2100-music >&2) || {
            # A fresh machine may not have the package lists yet.
            apt-get -o DPkg::Lock::Timeout=300 update -qq >&2
            (cd "$cache" && apt-get download warzone2100-music >&2)
        }
        deb="$(ls "$cache"/warzone2100-music_*_all.deb | head -n 1)"
    fi
    rm -rf "$target.partial"
    mkdir -p "$target.partial"
    dpkg-deb -x "$deb" "$target.partial"
    rm -rf "$target"
    mv "$target.partial" "$target"
fi
echo "$music"
