#!/usr/bin/env bash
# Formats the tracked C++ files with the pinned .clang-format:
#   tools/format.sh check   lists the files that differ and fails if any does
#   tools/format.sh apply   rewrites them in place
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
clang_format=${CLANG_FORMAT:-clang-format}
cd "$here"
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')

case "${1:-check}" in
    check)
        # One clang-format per batch of files: it names each file that differs.
        report=$(printf '%s\0' "${files[@]}" |
            xargs -0 -n 100 -P "$(nproc)" "$clang_format" --dry-run --Werror 2>&1 >/dev/null) || true
        mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
        if [ ${#bad[@]} -gt 0 ]; then
            printf 'not formatted: %s\n' "${bad[@]}" >&2
            echo "run: cmake --build <build> --target format" >&2
            exit 1
        fi
        if [ -n "$report" ]; then
            printf '%s\n' "$report" >&2
            exit 1
        fi
        echo "${#files[@]} files formatted"
        ;;
    apply)
        printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" -i
        ;;
    *)
        echo "usage: tools/format.sh check|apply" >&2
        exit 2
        ;;
esac
