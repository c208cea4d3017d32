#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs one job:
#   tools/setup.sh main   builds the two programs, installs them, and the
#                         engine writes its fixtures (into <build>/fixtures)
#                         and probes them
#   tools/setup.sh test   builds everything and runs every test
set -euo pipefail

job=${1:-main}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUVO_BUILD_DIR:-$here/build}

sudo_if_needed() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(
    build-essential cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libkissfft-dev libeigen3-dev
    libonnx-dev libprotobuf-dev protobuf-compiler libonnx-testdata
    libarchive-dev zlib1g-dev libinih-dev nlohmann-json3-dev gpgv gnupg xz-utils
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qcoro-qt6-dev fonts-dejavu-core
    libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
    portaudio19-dev libebur128-dev libplist-dev
    pulseaudio pulseaudio-utils libasound2-plugins libpulse-dev
    ffmpeg sox espeak-ng xvfb xauth dbus at-spi2-core python3 nodejs clang-format
    clang-14 libclang-rt-14-dev lld
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo_if_needed apt-get -o DPkg::Lock::Timeout=600 update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
# Compiler caching across clones: paths under the tree hash as relative ones.
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release

case "$job" in
    main)
        # Only the two programs: the test programs are built by the test job.
        cmake --build "$build" -j "$jobs" --target zuvo-cli ZUVO
        # Programs, desktop entry with its icon and file types into the user's
        # prefix.
        prefix=${ZUVO_PREFIX:-$HOME/.local}
        cmake --install "$build" --prefix "$prefix"
        # An icon cache the theme already has must learn the new icon.
        if [ -f "$prefix/share/icons/hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null; then
            gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor" || true
        fi
        if command -v update-mime-database >/dev/null; then
            update-mime-database "$prefix/share/mime" || true
        fi
        if command -v update-desktop-database >/dev/null; then
            update-desktop-database "$prefix/share/applications" || true
        fi
        cli="$build/bin/zuvo-cli"
        out="$build/fixtures"
        rm -rf "$out"
        mkdir -p "$out"
        "$cli" fixtures --dir "$out"
        for f in "$out"/*.wav; do
            info=$("$cli" probe "$f") # a failed probe stops the job
            echo "$(basename "$f"): $info"
        done
        echo "fixtures in $out"
        # A small demo project: speech, music and effects made here, the
        # dialogue cleaned and the master on. ZUVO opens it as the session of
        # a support folder of its own; without a display the engine renders it.
        demo="$build/demo"
        rm -rf "$demo"
        mkdir -p "$demo"
        python3 "$here/tools/demo-project.py" "$demo"
        if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
            ZUVO_SUPPORT_DIR="$demo/support" "$build/bin/ZUVO"
        else
            "$cli" render --spec "$demo/render.json" --out "$demo/mix.wav" \
                --report "$demo/report.json" >/dev/null
            echo "no display: the demo project was rendered by zuvo-cli"
            echo "mix:    $demo/mix.wav"
            echo "report: $demo/report.json"
        fi
        ;;
    test)
        cmake --build "$build" -j "$jobs"
        cmake --build "$build" --target format-check
        export QT_QPA_PLATFORM=offscreen
        # The benchmarks (built, never run here, so that a change that breaks
        # one shows) and the fuzz targets build beside the tests at the
        # lowest priority: they take the time the tests leave the cores idle,
        # waiting on clocks, their children and the display. A process group
        # of its own (set -m) so that a failure stops it whole; the same
        # session, since the scheduler weighs niceness only within one.
        background_log="$build/Testing/background-build.log"
        mkdir -p "$(dirname "$background_log")"
        set -m
        nice -n 19 bash -c 'cmake --build "$1" -j "$2" --target benchmarks &&
            ZUVO_BUILD_DIR="$1" ZUVO_FUZZ_BUILD_DIR="$1-fuzz" bash "$3/tools/fuzz.sh" build' \
            background "$build" "$jobs" "$here" >"$background_log" 2>&1 &
        background=$!
        set +m
        # Tests that mostly wait on a clock (label waits) run beside the
        # others rather than holding one of their slots; the two runs'
        # reports are printed one after the other.
        waits_log="$build/Testing/waits.log"
        ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -L waits >"$waits_log" 2>&1 &
        waits=$!
        failed=0
        ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -LE waits || failed=1
        wait "$waits" || failed=1
        cat "$waits_log"
        if [ "$failed" != 0 ]; then
            kill -- -"$background" 2>/dev/null || true
            exit 1
        fi
        if ! wait "$background"; then
            cat "$background_log"
            echo "the benchmarks or the fuzz targets did not build" >&2
            exit 1
        fi
        # The readers of outside files, the engine's and the application's,
        # under libFuzzer (clang), 8 seconds each.
        ZUVO_BUILD_DIR="$build" ZUVO_FUZZ_BUILD_DIR="$build-fuzz" bash "$here/tools/fuzz.sh" 8
        ;;
    *)
        echo "usage: tools/setup.sh main|test" >&2
        exit 2
        ;;
esac
