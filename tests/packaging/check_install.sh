#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch root the way a distribution does
# (DESTDIR, prefix /usr) and checks what a Linux desktop finds there: the
# program, its .desktop file, its icon in every hicolor size and its AppStream
# metainfo, all under one id and each accepted by the desktop's own validators.
#
# check_install.sh <build dir> <scratch dir> <docs dir> <LICENSE file>
set -euo pipefail

build_dir=$1
scratch=$2
docs_dir=$3
license_file=$4

app_id=org.example.Huesnap
icon_sizes=(16 32 48 64 128 256)

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

# The value of a key in the [Desktop Entry] group.
desktop_key() {
    sed -n "/^\[Desktop Entry\]/,/^\[/s/^$2=//p" "$1"
}

rm -rf "$scratch"
DESTDIR=$scratch cmake --install "$build_dir" --prefix /usr >/dev/null
root=$scratch/usr
desktop=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml

[[ -f $desktop ]] || fail "no $app_id.desktop under share/applications"
[[ -f $metainfo ]] || fail "no $app_id.metainfo.xml under share/metainfo"

# desktop-file-validate fails on errors only; a warning or a hint is just as
# much a defect in a file we write ourselves.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate: $report"
echo "desktop-file-validate $desktop: no errors, warnings or hints"

# validate-tree also checks that the metainfo's launchable names an installed
# .desktop file.
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli validate rejected the metainfo"
appstreamcli validate-tree --no-net --strict "$scratch" || fail "appstreamcli validate-tree rejected the tree"

exec_name=$(desktop_key "$desktop" Exec)
[[ -x $root/bin/${exec_name%% *} ]] || fail "Exec=$exec_name is not installed in usr/bin"

# A desktop shows a generic icon when the name in Icon= has no file behind it,
# and no validator looks.
icon=$(desktop_key "$desktop" Icon)
[[ $icon == "$app_id" ]] || fail "Icon=$icon, expected $app_id"
for size in "${icon_sizes[@]}"; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [[ -f $png ]] || fail "no ${size}x${size} icon"
    kind=$(file -b "$png")
    [[ $kind == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] ||
        fail "${size}x${size} icon is: $kind"
done
svg=$root/share/icons/hicolor/scalable/apps/$icon.svg
[[ $(file -b "$svg") == *"SVG Scalable Vector Graphics image"* ]] || fail "no scalable SVG icon"
echo "icons: ${icon_sizes[*]} px and scalable, named $icon"

# The licence: Debian's machine-readable copyright file carrying the text of
# LICENSE, and the same licence named in the metainfo.
copyright=$root/share/doc/huesnap/copyright
[[ -f $copyright ]] || fail "no share/doc/huesnap/copyright"
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
licence_text=$(grep '^ ' "$copyright" | sed -e 's/^ //' -e 's/^\.$//')
[[ $licence_text == "$(sed -n '/^Permission is hereby granted/,$p' "$license_file")" ]] ||
    fail "the licence text of the copyright file differs from LICENSE"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no MIT project licence"
echo "licence: MIT, in share/doc/huesnap/copyright and the metainfo"

# The screenshots on the project's site are the ones kept under docs/.
screenshots=$(sed -n 's|.*<image[^>]*>\(.*\)</image>.*|\1|p' "$metainfo")
[[ -n $screenshots ]] || fail "the metainfo names no screenshot"
for url in $screenshots; do
    [[ -f $docs_dir/${url##*/} ]] || fail "screenshot $url has no counterpart in docs/"
done
echo "screenshots: $(echo $screenshots)"
