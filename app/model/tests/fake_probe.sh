#!/bin/sh
# Plays the engine for the import tests. Every run appends its arguments,
# joined by spaces, as one line to $FAKE_CALLS. A probe of F answers the
# content of F.probe.json when that exists, fails with the code in F.error,
# waits a second first when F.slow exists, and otherwise describes F from its
# WAV header. Every other sub-command fails.

[ -n "$FAKE_CALLS" ] && printf '%s\n' "$*" >> "$FAKE_CALLS"

[ "$1" = probe ] || exit 2
f=$2
[ -f "$f.slow" ] && sleep 1
if [ -f "$f.error" ]; then
    printf '{"code":"%s","contract":"zuvo.contract/0","event":"error","message":"x"}\n' "$(cat "$f.error")" >&2
    exit 2
fi
if [ -f "$f.probe.json" ]; then
    cat "$f.probe.json"
    exit 0
fi
channels=$(od -An -tu2 -j22 -N2 "$f" | tr -d ' ')
rate=$(od -An -tu4 -j24 -N4 "$f" | tr -d ' ')
names=null peaks=0
i=1
while [ "$i" -lt "$channels" ]; do names="$names,null"; peaks="$peaks,0"; i=$((i + 1)); done
printf '{"bits":32,"channels":%s,"frames":100,"names":[%s],"peak_db":[%s],"rate":%s,"sample_format":"float"}\n' \
    "$channels" "$names" "$peaks" "$rate"
