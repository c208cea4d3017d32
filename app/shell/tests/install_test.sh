#!/usr/bin/env bash
# The install tree of a build: both programs, a desktop entry that starts the
# installed ZUVO, names the application's icon in the hicolor theme and offers
# ZUVO for what it imports, and the file types with the application's icon.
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
# Files the system hands over go to the import: the entry offers ZUVO for
# hand-offs and audio, not for projects, whose type keeps its name and glob.
offers=$(grep '^MimeType=' "$entry")
case "$offers" in *application/x-zuvo-resolve-handoff\;*) ;; *) fail "the entry does not offer hand-offs" ;; esac
case "$offers" in *application/x-zuvo-project*) fail "the entry offers ZUVO for project files" ;; esac
grep -qF '<glob pattern="*.zuvo"/>' "$prefix/share/mime/packages/zuvo.xml" || fail "the project type is not installed"
cmp -s "$source/app/shell/desktop/zuvo.svg" "$icon" || fail "the icon is not $icon"
# Projects and hand-offs show the application's icon in the file manager:
# the file types name it before the generic icons.
if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
    update-mime-database "$prefix/share/mime"
    for name in cut.zuvo cut.zuvo-resolve.json; do
        echo '{}' >"$prefix/$name"
        icons=$(XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_DATA_HOME="$prefix/none" \
            gio info -a standard::icon "$prefix/$name" 2>/dev/null | sed -n 's/^ *standard::icon: //p')
        case "$icons" in zuvo,*) ;; *) fail "$name shows the icons $icons, not zuvo" ;; esac
    done
fi
echo "install tree OK"
