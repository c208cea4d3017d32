#!/usr/bin/env bash
# Makes the update package of a build: ZUVO-<version>-linux-<machine>.tar.xz
# holding ZUVO.app with Contents/Info.plist (the version and the build
# number, as the build hands them over), the two programs in
# Contents/MacOS, the documents in Contents/Resources, and the list of its
# files (sha256sum's output) in Contents/_CodeSignature/manifest with its
# detached signature by --key, made with gpg from the keyring of whoever
# runs it (GNUPGHOME). The package itself is signed afterwards, when it is
# published (see the README).
#
#   update-package.sh --bin DIR --docs DIR --version V --build N --machine M
#                     --bundle-id ID --key FINGERPRINT --out DIR [--xz-level N]
set -euo pipefail

usage() {
    sed -n '2,13p' "$0" >&2
    exit 2
}

bin= docs= version= build= machine= bundle= key= out= level=9
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
        --bin) bin=$2 ;;
        --docs) docs=$2 ;;
        --version) version=$2 ;;
        --build) build=$2 ;;
        --machine) machine=$2 ;;
        --bundle-id) bundle=$2 ;;
        --key) key=$2 ;;
        --out) out=$2 ;;
        --xz-level) level=$2 ;;
        *) usage ;;
    esac
    shift 2
done
for value in "$bin" "$docs" "$version" "$build" "$machine" "$bundle" "$key" "$out"; do
    [ -n "$value" ] || usage
done
plain='^[A-Za-z0-9.+_-]+$'
for value in "$version" "$build" "$machine" "$bundle"; do
    [[ $value =~ $plain ]] || { echo "update-package: not a plain name: $value" >&2; exit 2; }
done
[[ $level =~ ^[0-9]$ ]] || usage
for program in ZUVO zuvo-cli; do
    [ -f "$bin/$program" ] || { echo "update-package: $bin/$program is missing" >&2; exit 1; }
done
if ! gpg --batch --list-secret-keys "$key" > /dev/null 2>&1; then
    echo "update-package: the secret key $key is not in this gpg keyring (GNUPGHOME)" >&2
    exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
app=$stage/ZUVO.app
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources" "$app/Contents/_CodeSignature"
install -m 755 "$bin/ZUVO" "$bin/zuvo-cli" "$app/Contents/MacOS/"
for document in version THIRD_PARTY_NOTICES.txt update-keyring.gpg \
    Manual/ZUVO_Manual_RO.pdf Manual/ZUVO_Manual_EN.pdf Manual/ZUVO_Manual_ES.pdf; do
    if [ -f "$docs/$document" ]; then
        mkdir -p "$(dirname "$app/Contents/Resources/$document")"
        install -m 644 "$docs/$document" "$app/Contents/Resources/$document"
    fi
done
cat > "$app/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>ZUVO</string>
	<key>CFBundleIdentifier</key>
	<string>$bundle</string>
	<key>CFBundleName</key>
	<string>ZUVO</string>
	<key>CFBundleShortVersionString</key>
	<string>$version</string>
	<key>CFBundleVersion</key>
	<string>$build</string>
</dict>
</plist>
PLIST

# Every file with its sum, by its path inside ZUVO.app; then the signature.
(cd "$app" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) |
    sed 's#^\([0-9a-f]\{64\}\)  \./#\1  #' > "$stage/manifest"
mv "$stage/manifest" "$app/Contents/_CodeSignature/manifest"
gpg --batch --yes --local-user "$key" --detach-sign \
    --output "$app/Contents/_CodeSignature/manifest.sig" "$app/Contents/_CodeSignature/manifest"

mkdir -p "$out"
name=ZUVO-$version-linux-$machine.tar.xz
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
    --mtime="@${SOURCE_DATE_EPOCH:-$(date +%s)}" -cf - ZUVO.app | xz -T3 "-$level" -c > "$out/.$name.tmp"
mv -f "$out/.$name.tmp" "$out/$name"
echo "$out/$name"
