#!/usr/bin/env bash
# Writes the three demo sources of the concept renders into one folder:
#   demo_dialog_44k1_mono_pcm24.wav  speech (espeak-ng), 44.1 kHz mono 24-bit
#   demo_music_96k_stereo_f32.wav    chords (sox), 96 kHz stereo 32-bit float
#   demo_sfx_48k_mono_pcm16.wav      short hits (sox), 48 kHz mono 16-bit
# usage: tools/demo-inputs.sh DIR
# Each file is written under a temporary name and moved into place.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
out=$1
mkdir -p "$out"
scratch=$(mktemp -d "$out/.demo-inputs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Dialogue: two sentences with a pause, speech at 22.05 kHz resampled.
espeak-ng -v en -s 150 -w "$scratch/line1.wav" \
    "The storm came in faster than anyone expected. We packed the gear and walked back along the harbour."
espeak-ng -v en -s 140 -w "$scratch/line2.wav" \
    "By the time the rain reached the village, the lights were already on."
sox "$scratch/line1.wav" "$scratch/line2.wav" -r 44100 -c 1 -b 24 -e signed-integer \
    "$scratch/dialog.wav" pad 0.5 0.8 norm -3
mv "$scratch/dialog.wav" "$out/demo_dialog_44k1_mono_pcm24.wav"

# Music: four chords of two seconds each, a slow swell, stereo.
chord() { # name, then three frequencies in Hz
    sox -n -r 96000 -c 2 -b 32 -e floating-point "$scratch/$1.wav" \
        synth 2 sine "$2" sine "$3" sine "$4" remix 1,2v0.6,3 1v0.6,2,3 \
        fade q 0.2 2 0.4 vol 0.45
}
chord c1 220 277.18 329.63
chord c2 196 246.94 293.66
chord c3 174.61 220 261.63
chord c4 164.81 207.65 246.94
sox "$scratch/c1.wav" "$scratch/c2.wav" "$scratch/c3.wav" "$scratch/c4.wav" \
    -r 96000 -c 2 -b 32 -e floating-point "$scratch/music.wav" repeat 1
mv "$scratch/music.wav" "$out/demo_music_96k_stereo_f32.wav"

# Effects: a thump, a click and a noise burst with silence between them.
sox -n -r 48000 -c 1 -b 16 -e signed-integer "$scratch/sfx.wav" \
    synth 0.3 sine 70 fade q 0.005 0.3 0.25 vol 0.8 pad 0.2 0.7 : \
    synth 0.05 square 1800 fade q 0.002 0.05 0.04 vol 0.5 pad 0 0.9 : \
    synth 0.6 pinknoise fade q 0.02 0.6 0.5 vol 0.6 pad 0 0.5
mv "$scratch/sfx.wav" "$out/demo_sfx_48k_mono_pcm16.wav"
