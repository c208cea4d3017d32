#!/usr/bin/env bash
# The install tree of a build: both programs, and a desktop entry that starts
# the installed ZUVO and names the application's icon in the hicolor theme.
#   install_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "install: $*" >&2
    exit 1
}
entry=$prefix/share/applications/zuvo.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/zuvo.svg
[ -x "$prefix/bin/ZUVO" ] && [ -x "$prefix/bin/zuvo-cli" ] || fail "the programs are not in bin/"
[ -f "$entry" ] || fail "no desktop entry"
grep -qxF "Exec=\"$prefix/bin/ZUVO\" %F" "$entry" || fail "the entry does not start $prefix/bin/ZUVO"
grep -qxF "Icon=zuvo" "$entry" || fail "the entry names no icon"
cmp -s "$source/app/shell/desktop/zuvo.svg" "$icon" || fail "the icon is not $icon"
echo "install tree OK"
