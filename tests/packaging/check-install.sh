#!/usr/bin/env bash
# Installs the build into a throwaway prefix and checks the layout with the distribution's own
# validators: the desktop entry, the icons and the AppStream file.
# Usage: check-install.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 app_id=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli; do
    command -v $tool >/dev/null || fail "$tool is missing (scripts/bootstrap installs it)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A prefix with a character that needs no quoting but is no usual one, to see it carried through.
prefix="$work/my_prefix+1/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/velmora" ] || fail "no program at bin/velmora"
desktop="$prefix/share/applications/$app_id.desktop"
[ -f "$desktop" ] || fail "no desktop entry $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
grep -qx "Exec=$prefix/bin/velmora %u" "$desktop" ||
    fail "Exec does not name the installed program with %u: $(grep ^Exec= "$desktop")"
grep -qx "TryExec=$prefix/bin/velmora" "$desktop" || fail "TryExec does not name the program"
grep -qx "MimeType=x-scheme-handler/velmora;" "$desktop" || fail "no scheme handler in MimeType"
grep -qx "Icon=$app_id" "$desktop" || fail "Icon is not $app_id"

for size in 16 24 32 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$icon" ] || fail "no $size px icon"
    file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
        fail "$icon is not a $size px RGBA PNG: $(file -b "$icon")"
done
svg="$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
[ -f "$svg" ] || fail "no scalable icon"
grep -q "<svg" "$svg" || fail "the scalable icon is no SVG"

metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream file"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the AppStream file"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the AppStream file does not name the desktop entry"
grep -q "<screenshot type=\"default\">" "$metainfo" || fail "no default screenshot"

# A path that would need quotes in Exec falls back to the program's name.
odd="$work/with space/usr"
cmake --install "$build" --prefix "$odd" --component Runtime >/dev/null
grep -qx "Exec=velmora %u" "$odd/share/applications/$app_id.desktop" ||
    fail "a prefix with a space is written into Exec: $(grep ^Exec= "$odd/share/applications/$app_id.desktop")"
desktop-file-validate "$odd/share/applications/$app_id.desktop"
echo "installed layout OK"
