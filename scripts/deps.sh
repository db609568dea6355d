#!/usr/bin/env bash
# Installs the Debian packages Murvane needs to build, run and test, skipping those already present.
# Usage: scripts/deps.sh [app|test|bench]   (default: test; "test" includes "app", "bench" includes "test")
set -euo pipefail

what="${1:-test}"

# Building and running the application.
app_packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-multimedia-dev qt6-httpserver-dev
    qt6-websockets-dev qt6-5compat-dev libqt6sql6-sqlite qcoro-qt6-dev
    qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
    qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtqml-workerscript
    qml6-module-qt5compat-graphicaleffects
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio gstreamer1.0-libav
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libsoxr-dev librubberband-dev libfftw3-dev libsndfile1-dev
    libpulse-dev libsecret-1-dev liblmdb-dev nlohmann-json3-dev
    xdg-utils desktop-file-utils fonts-dejavu-core
    qml6-module-qtmultimedia qt6-svg-dev libqt6svg6 qml6-module-qtquick-shapes
    qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin qml6-module-qtwebchannel
    qt6-shadertools-dev libsodium-dev libarchive-dev
)

# Running the tests: the real components they start and the tools that make their fixtures.
test_packages=(
    libgtest-dev libgmock-dev qml6-module-qttest
    ffmpeg sox libsox-fmt-all rubberband-cli espeak-ng
    pulseaudio pulseaudio-utils
    dbus dbus-bin gnome-keyring libsecret-tools
    xvfb xauth imagemagick
    curl chromium
    clang-14 libclang-rt-14-dev
    trayer xdotool libxcb1-dev
    openbox x11-utils tmux
)

# Benchmarks only.
bench_packages=(
    nginx-light wrk hyperfine valgrind qml-qt6
)

wanted=("${app_packages[@]}")
case "$what" in
    app) ;;
    test) wanted+=("${test_packages[@]}") ;;
    bench) wanted+=("${test_packages[@]}" "${bench_packages[@]}") ;;
    *) echo "usage: $0 [app|test|bench]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
