#!/usr/bin/env bash
# The media fixture script replaces only a folder it made: a folder of other
# files, or a file, is refused and kept as it was.
set -euo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/mine"
echo keep >"$tmp/mine/notes.txt"
echo keep >"$tmp/file"
for target in "$tmp/mine" "$tmp/file"; do
    if "$script" "$target" 2>"$tmp/err"; then
        echo "the script took $target" >&2
        exit 1
    fi
    grep -q "was not made by this script" "$tmp/err"
done
[ "$(cat "$tmp/mine/notes.txt")" = keep ]
[ "$(cat "$tmp/file")" = keep ]
