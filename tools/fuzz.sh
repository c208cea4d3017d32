#!/usr/bin/env bash
# Builds the engine's libFuzzer targets (the WAV reader and the request
# reader) with clang 14 and runs each for a fixed time, seeded from the
# engine's fixtures, written by the zuvo-cli of the main build (or, without
# one, by a zuvo-cli built here with clang). A finding fails the script and
# leaves the input that caused it in <fuzz build>/findings.
#   tools/fuzz.sh [seconds per target, default 25]
set -euo pipefail

seconds=${1:-25}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUVO_FUZZ_BUILD_DIR:-$here/build-fuzz}
cli="${ZUVO_BUILD_DIR:-$here/build}/bin/zuvo-cli"
jobs=$(nproc)
targets=(wav_reader_fuzz request_fuzz)
if [ ! -x "$cli" ]; then
    targets+=(zuvo-cli)
    cli="$build/bin/zuvo-cli"
fi

export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZUVO_BUILD_APP=OFF -DZUVO_BUILD_BENCH=OFF -DZUVO_BUILD_TESTS=OFF -DZUVO_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds" "$build/corpus" "$build/findings"
mkdir -p "$seeds/files" "$seeds/wav" "$seeds/request" "$build/corpus/wav" "$build/corpus/request" "$build/findings"
"$cli" fixtures --dir "$seeds/files" >/dev/null
cp "$seeds/files"/*.wav "$seeds/wav/"
cp "$seeds/files"/*.json "$seeds/request/"

# New inputs go to the first folder; the seeds are read from the second.
run() {
    local target=$1 name=$2 max_len=$3
    local log="$build/findings/$target.log"
    if ! (cd "$build/findings" && "$build/engine/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
        -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$build/corpus/$name" "$seeds/$name" >"$log" 2>&1); then
        cat "$log" >&2
        echo "fuzzing: $target found a fault; its input is in $build/findings" >&2
        exit 1
    fi
    grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
}
# Inputs of at most 64 KiB: the headers and the first frames of every seed.
run wav_reader_fuzz wav 65536
run request_fuzz request 16384
echo "fuzzing: no findings in ${seconds} s per target"
