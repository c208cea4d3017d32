#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and runs each for a fixed time:
# the engine's (the WAV reader and the request reader) and the
# application's readers of outside files (WAV files, waveform files, AIFF headers,
# iXML chunks, project documents and role maps, Resolve hand-offs, the
# update feed, Mach-O headers). Seeds: the engine's fixtures, written by the
# zuvo-cli of the main build (or, without one, by a zuvo-cli built here with
# clang), waveform files it makes from them, AIFF files from sox and the
# small documents of tools/fuzz-seeds.py. A finding fails the script and
# leaves the input that caused it in <fuzz build>/findings.
#   tools/fuzz.sh [seconds per target, default 25]
#   tools/fuzz.sh build     only builds the targets
set -euo pipefail

build_only=0
if [ "${1:-}" = build ]; then
    build_only=1
    seconds=0
else
    seconds=${1:-25}
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUVO_FUZZ_BUILD_DIR:-$here/build-fuzz}
cli="${ZUVO_BUILD_DIR:-$here/build}/bin/zuvo-cli"
jobs=${ZUVO_FUZZ_JOBS:-$(nproc)}
engine_targets=(wav_reader_fuzz request_fuzz)
app_targets=(wav_data_fuzz wave_file_fuzz aiff_header_fuzz ixml_fuzz project_fuzz handoff_fuzz update_feed_fuzz macho_fuzz)
targets=("${engine_targets[@]}" "${app_targets[@]}")
if [ ! -x "$cli" ]; then
    targets+=(zuvo-cli)
    cli="$build/bin/zuvo-cli"
fi

export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZUVO_BUILD_APP=ON -DZUVO_BUILD_BENCH=OFF -DZUVO_BUILD_TESTS=OFF -DZUVO_BUILD_FUZZ=ON -DZUVO_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
[ "$build_only" -eq 0 ] || exit 0

seeds="$build/seeds"
rm -rf "$seeds" "$build/corpus" "$build/findings"
mkdir -p "$seeds/files" "$seeds/wav" "$seeds/wav_data" "$seeds/request" "$seeds/wave_file" "$seeds/aiff_header" "$build/findings"
"$cli" fixtures --dir "$seeds/files" >/dev/null
cp "$seeds/files"/*.wav "$seeds/wav/"
cp "$seeds/files"/*.wav "$seeds/wav_data/"
cp "$seeds/files"/*.json "$seeds/request/"
# Waveform files of a mono and a stereo source, a few thousand frames each.
cat >"$seeds/files/waves.json" <<JSON
{"contract":"zuvo.contract/0","tracks":[
 {"id":"mono","path":"$seeds/files/sfx_48k_mono_pcm16.wav","role":"sfx","start_sample":-4800,"trim_len":3000},
 {"id":"stereo","path":"$seeds/files/music_96k_stereo_f32.wav","role":"music","start_sample":24000,"trim_len":2000}]}
JSON
"$cli" wave --spec "$seeds/files/waves.json" --out-dir "$seeds/files/waves"
cp "$seeds/files/waves"/*.zuwv "$seeds/wave_file/"
sox -D -n -r 48000 -c 2 -b 16 "$seeds/aiff_header/tone.aiff" synth 0.02 sine 440
sox -D -n -r 44100 -c 1 -b 24 "$seeds/aiff_header/tone.aifc" synth 0.02 sine 440
python3 "$here/tools/fuzz-seeds.py" "$here" "$seeds"

# New inputs go to the first folder; the seeds are read from the second.
# Each target runs on one core: as many at once as there are cores.
run() {
    local target=$1 name=$2 max_len=$3 dir=$4
    local log="$build/findings/$target.log"
    mkdir -p "$build/corpus/$name"
    if ! (cd "$build/findings" && "$build/$dir/$target" -max_total_time="$seconds" -max_len="$max_len" \
        -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$build/corpus/$name" "$seeds/$name" >"$log" 2>&1); then
        cat "$log" >&2
        echo "fuzzing: $target found a fault; its input is in $build/findings" >&2
        exit 1
    fi
    printf '%s:\n%s\n' "$target" "$(grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true)"
}
running=0
failed=0
start() {
    run "$@" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
}
# Inputs of at most 64 KiB: the headers and the first frames of every seed.
start wav_reader_fuzz wav 65536 engine/fuzz
start request_fuzz request 16384 engine/fuzz
start wav_data_fuzz wav_data 65536 app/fuzz
start wave_file_fuzz wave_file 65536 app/fuzz
start aiff_header_fuzz aiff_header 16384 app/fuzz
start ixml_fuzz ixml 16384 app/fuzz
start project_fuzz project 16384 app/fuzz
start handoff_fuzz handoff 65536 app/fuzz
start update_feed_fuzz update_feed 4096 app/fuzz
start macho_fuzz macho 16384 app/fuzz
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: no findings in ${seconds} s per target"
