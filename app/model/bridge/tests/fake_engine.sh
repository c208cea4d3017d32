#!/bin/sh
# Plays the engine for the bridge's tests; $FAKE_ENGINE_MODE picks the part.
# Every run appends its arguments, one a line, to $FAKE_ENGINE_ARGS.

[ -n "$FAKE_ENGINE_ARGS" ] && printf '%s\n' "$@" > "$FAKE_ENGINE_ARGS"

opt() { # the value after option $1
    name=$1; shift
    while [ $# -gt 1 ]; do
        [ "$1" = "$name" ] && { printf '%s' "$2"; return; }
        shift
    done
}

error_line() { # the engine writes its error line in several pieces
    printf '{"code":"%s",' "$1" >&2
    printf '"contract":"zuvo.contract/0","event":"error",' >&2
    printf '"message":"%s"}' "$2" >&2
    printf '\n' >&2
}

case "$FAKE_ENGINE_MODE" in
render-ok)
    printf '{"event":"started","tracks":2}\n' >&2
    for i in 0 1; do
        printf '{"event":"track","index":%s,"id":"t%s","phase":"read"}\n' $i $i >&2
        printf '{"event":"track","index":%s,"id":"t%s","phase":"resample"}\n' $i $i >&2
    done
    for i in 0 1; do
        printf '{"event":"track","index":%s,"id":"t%s","phase":"place"}\n' $i $i >&2
    done
    printf '{"cache_sweep":{"bytes_after":0,"bytes_before":0,"entries_before":0,"removed":0}}\n' >&2
    printf 'a note that is not JSON\n' >&2
    cp "$FAKE_ENGINE_DATA/report.json" "$(opt --report "$@")"
    cp "$FAKE_ENGINE_DATA/peaks.json" "$(opt --peaks "$@")"
    printf '{"event":"finished","samples":10}\n' >&2
    printf 'the report on standard output\n'
    exit 0 ;;
no-report)
    exit 0 ;;
split-error)
    # "fișier lipsă" with each two-byte letter cut between two writes
    printf '{"event":"started","tracks":1}\n' >&2
    printf '{"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"fi\310' >&2
    sleep 0.2
    printf '\231ier lips\304' >&2
    sleep 0.2
    printf '\203"}' >&2
    [ -n "$FAKE_NO_FINAL_LF" ] || printf '\n' >&2
    exit 2 ;;
track-error)
    printf '{"event":"started","tracks":2}\n' >&2
    printf '{"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"Is a directory (os error 21)",' >&2
    printf '"path":"/x/boom.wav","reason":"read","track":"t1"}\n' >&2
    exit 2 ;;
crash)
    printf 'panic: model bundle broken\n' >&2
    kill -9 $$ ;;
honour-cancel)
    printf '{"event":"started","tracks":1}\n' >&2
    while read -r line; do
        if [ "$line" = cancel ]; then
            error_line E_CANCELLED anulat
            exit 130
        fi
    done
    exit 0 ;;
exit0-after-cancel)
    read -r line
    exit 0 ;;
ignore-cancel)
    exec sleep 30 ;;
closed-input)
    exec 0<&-
    sleep 0.6
    exit 0 ;;
probe-ok)
    printf '{"rate":44100,"channels":2,"frames":3,"bits":16,"sample_format":"int","names":[null,"R"],"names_source":null,"channel_mask":null,"functions":[null,null],"peak_db":[-6.0,null]}\n'
    exit 0 ;;
probe-noisy)
    # far more than a pipe holds on standard error before the answer
    i=0
    while [ $i -lt 4000 ]; do
        printf 'diagnostic line %s of a chatty engine ........................\n' $i >&2
        i=$((i + 1))
    done
    printf '{"rate":48000,"channels":1,"frames":1,"bits":32,"sample_format":"float","names":[null],"peak_db":[null]}\n'
    exit 0 ;;
probe-hang)
    # neither the cancel line nor a terminate ends it
    trap '' TERM
    exec sleep 30 ;;
probe-garbage)
    printf 'hello\n'
    exit 0 ;;
probe-fail)
    error_line E_WAV_FORMAT "antet stricat"
    exit 2 ;;
probe-fail-read)
    printf '{"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"Permission denied (os error 13)",' >&2
    printf '"path":"%s","reason":"read"}\n' "$2" >&2
    exit 2 ;;
wave-ok)
    dir=$(opt --out-dir "$@")
    cp "$(opt --spec "$@")" "$dir/seen-spec.json"
    printf '{}' > "$dir/index.json"
    exit 0 ;;
wave-fail)
    exit 2 ;;
wave-fail-space)
    printf '{"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"No space left on device (os error 28)",' >&2
    printf '"path":"%s/k2.zuwv","reason":"no_space","track":"k2"}\n' "$(opt --out-dir "$@")" >&2
    exit 2 ;;
wave-fail-read)
    printf '{"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"Is a directory (os error 21)",' >&2
    printf '"path":"/media/t1.wav","reason":"read","track":"k2"}\n' >&2
    exit 2 ;;
wave-fail-unnamed)
    printf '{"code":"E_IO","contract":"zuvo.contract/0","event":"error","message":"m","reason":"read","track":"k9"}\n' >&2
    exit 2 ;;
*)
    echo "unknown mode $FAKE_ENGINE_MODE" >&2
    exit 2 ;;
esac
