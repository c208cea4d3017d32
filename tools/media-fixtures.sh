#!/usr/bin/env bash
# Makes the media files of the extraction and video checks with the ffmpeg
# and sox command lines:
#   tools/media-fixtures.sh <folder>
# The set is made in a fresh folder beside <folder> and moved into place
# whole. A stamp in <folder> records the inputs (this script and the two
# programs' versions); while they are unchanged the script does nothing.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: tools/media-fixtures.sh <folder>" >&2
    exit 2
fi
out=$(realpath -m "$1")
parent=$(dirname "$out")
mkdir -p "$parent"

stamp_text() {
    sha256sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1
    ffmpeg -hide_banner -version | head -n 1
    sox --version 2>&1 | head -n 1
}
want=$(stamp_text)

# One maker at a time per folder; the others wait and then find the stamp.
exec 9>"$out.lock"
flock 9
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$want" ]; then
    exit 0
fi

# The folder is replaced whole: only one this script made (it holds a
# stamp) or an empty one. Anything else there stays as it is.
if [ -e "$out" ] && ! { [ -d "$out" ] && { [ -f "$out/.stamp" ] || [ -z "$(ls -A "$out")" ]; }; }; then
    echo "media-fixtures: $out exists and was not made by this script; nothing changed" >&2
    exit 1
fi

work=$(mktemp -d "$out.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -filter_threads 1 -y "$@"; }

# The times of the bright frames and clicks: 0.52 s and then every 2 s
# (0.52, 2.52, 4.52, 6.52, 8.52). At 25 fps the first falls on frame 13 and
# the others every 50 frames; at 48 kHz on sample 24960, every 96000.
first_frame=13
frame_step=50
first_sample=24960
sample_step=96000

# A click: 10 ms of a 1 kHz cosine at 0.9, so its first sample is its peak.
clicks="0.9*cos(2*PI*1000*(n-$first_sample)/48000)*gte(n,$first_sample)*lt(mod(n-$first_sample,$sample_step),480)"
ff -f lavfi -i "aevalsrc='$clicks':s=48000:c=mono:d=10" -c:a pcm_s16le probe_clicks_48k_mono.wav

# The same samples as 32-bit float: each 16-bit value divided by 32768.
ff -i probe_clicks_48k_mono.wav -c:a pcm_f32le probe_pcm16_as_f32_ref.wav

# The sync picture: dark grey with two white frames at each event. Grey and
# white only, so every byte of a converted pixel follows the brightness.
sync_video="color=c=0x101010:s=640x360:r=25:d=10,format=yuv420p,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='gte(n,$first_frame)*lt(mod(n-$first_frame,$frame_step),2)'"
# Two encoder threads: the tests share the machine.
x264=(-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -threads 2)
ff -f lavfi -i "$sync_video" -i probe_clicks_48k_mono.wav -map 0:v -map 1:a \
    "${x264[@]}" -c:a aac -b:a 192k probe_sync_10s_aac.mp4
ff -f lavfi -i "$sync_video" -i probe_clicks_48k_mono.wav -map 0:v -map 1:a \
    "${x264[@]}" -c:a pcm_s16le probe_sync_10s_pcm.mov

# Float sound above full scale and far below it: 2 s of a 1 kHz sine peaking
# at 2.0 (+6 dBFS), then 2 s at 1e-6 (-120 dBFS), the second channel the
# first inverted. The reference is the very file that goes into the clip.
hot="if(lt(t,2),2,0.000001)*sin(2*PI*1000*t)"
ff -f lavfi -i "aevalsrc='$hot|-($hot)':s=48000:d=4" -c:a pcm_f32le probe_float_hot_ref.wav
ff -f lavfi -i "color=c=0x101010:s=320x180:r=25:d=4" -i probe_float_hot_ref.wav -map 0:v -map 1:a \
    "${x264[@]}" -c:a pcm_f32le probe_float_hot.mov

ff -f lavfi -i "color=c=0x101010:s=320x180:r=25:d=10" "${x264[@]}" probe_noaudio_10s.mp4

# The long clip: a moving test picture, a key frame every 2 s, and a quiet
# tone so that its sound can be extracted (and cancelled).
ff -f lavfi -i "testsrc2=s=640x360:r=25:d=600" -f lavfi -i "sine=f=440:r=48000:d=600" \
    -map 0:v -map 1:a -c:v libx264 -preset ultrafast -g 50 -b:v 150k -pix_fmt yuv420p -threads 2 \
    -c:a aac -b:a 48k -ac 1 long_640x360_25fps_600s.mp4

# The shapes. The landscape clip carries a stereo sound track.
shape() { # file size rate seconds [extra input args...]
    local file=$1 size=$2 rate=$3 seconds=$4
    shift 4
    ff -f lavfi -i "testsrc2=s=$size:r=$rate:d=$seconds" "$@" \
        -c:v libx264 -preset ultrafast -g "$rate" -b:v 500k -pix_fmt yuv420p -threads 2 "$file"
}
shape h_1920x1080_24fps_60s.mp4 1920x1080 24 60 \
    -f lavfi -i "sine=f=330:r=48000:d=60" -map 0:v -map 1:a -c:a aac -b:a 96k -ac 2
shape v_1080x1920_30fps_20s.mp4 1080x1920 30 20
shape sq_1080x1080_24fps_20s.mp4 1080x1080 24 20
# A coded landscape picture shown upright: the display matrix is written
# only when the stream is copied.
shape rot_coded.mp4 1920x1080 25 20
ff -i rot_coded.mp4 -c copy -metadata:s:v:0 rotate=90 rot90_coded1920x1080_25fps_20s.mp4
rm rot_coded.mp4

# A codec no decoder knows: an FFV1 Matroska file whose codec tag is
# overwritten in place.
ff -f lavfi -i "testsrc2=s=320x180:r=25:d=10" -c:v ffv1 -threads 2 unsupported_ffv1_10s.mkv
offset=$(grep -obUa -m 1 FFV1 unsupported_ffv1_10s.mkv | head -n 1 | cut -d: -f1)
[ -n "$offset" ] && [ "$offset" -lt 4096 ] || {
    echo "media-fixtures: no FFV1 tag in the Matroska header" >&2
    exit 1
}
printf 'ZQX9' | dd of=unsupported_ffv1_10s.mkv bs=1 seek="$offset" conv=notrunc status=none
if [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 unsupported_ffv1_10s.mkv)" != unknown ]; then
    echo "media-fixtures: the overwritten tag is still decodable" >&2
    exit 1
fi

printf 'Acesta nu este un fișier video, doar text.\n' >fake_not_video.mp4

# The extraction check: a lossless container with two sound streams (16-bit
# stereo FLAC, 32-bit float mono at 44.1 kHz) and a small picture, their
# references, references two and three frames short, and an AAC copy of
# the first stream.
sox -n -r 48000 -b 16 -c 2 extract_ref_stereo16.wav synth 3 sine 440 sine 660 gain -3
sox -n -r 44100 -e floating-point -b 32 -c 1 extract_ref_mono_f32.wav synth 2 sine 1000 gain -6
sox extract_ref_stereo16.wav extract_ref_stereo16_short2.wav trim 0 143998s
sox extract_ref_stereo16.wav extract_ref_stereo16_short3.wav trim 0 143997s
ff -f lavfi -i "color=c=0x101010:s=320x180:r=25:d=3" -i extract_ref_stereo16.wav -i extract_ref_mono_f32.wav \
    -map 0:v -map 1:a -map 2:a "${x264[@]}" -c:a:0 flac -c:a:1 pcm_f32le extract_two_streams.mkv
ff -i extract_ref_stereo16.wav -c:a aac -b:a 128k extract_aac.mp4

rm -rf "$out"
printf '%s\n' "$want" >.stamp
chmod 755 "$work"
mv "$work" "$out"
trap - EXIT
