#!/usr/bin/env bash
# Builds the Debian package from the build into a throwaway folder and checks what it holds and
# what it asks for.
# Usage: check-deb.sh BUILD_DIR SOURCE_DIR APP_ID VERSION
set -euo pipefail
build=$1 source=$2 app_id=$3 version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/velmora_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one velmora_*.deb, got: ${debs[*]}"
deb=${debs[0]}
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "velmora_${version}_${arch}.deb" ] || fail "unexpected name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmora ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends="$(field Depends)"
echo "Depends: $depends"
# From the libraries the program links (shlibdeps) and the modules it loads at run time.
for dep in libc6 libqt6core6 libqt6gui6 libqt6quick6 libqt6network6 libqt6keychain1 \
    libbrotli1 qml6-module-qtquick qml6-module-qtquick-templates qml6-module-qtquick-shapes \
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel libqt6svg6; do
    grep -Eq "(^|, )$dep( \(|,|$)" <<<"$depends" || fail "Depends lacks $dep"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' | sort >"$work/paths"
for path in /usr/bin/velmora /usr/share/applications/$app_id.desktop \
    /usr/share/metainfo/$app_id.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    /usr/share/icons/hicolor/16x16/apps/$app_id.png \
    /usr/share/icons/hicolor/512x512/apps/$app_id.png; do
    grep -qx "$path" "$work/paths" || fail "the package lacks $path"
done
# Only the standard places, nothing of the build, and no user-level scheme tool (the desktop
# entry is the registration).
grep -Ev '^/(usr/?|usr/(bin|share)/.*)$' "$work/paths" && fail "files outside /usr/bin and /usr/share"
grep -F -e "$build" -e "$source" "$work/paths" && fail "build-tree paths in the package"
grep -qx /usr/bin/velmora-scheme "$work/paths" && fail "the package ships velmora-scheme"

dpkg-deb -x "$deb" "$work/root"
grep -qx "Exec=/usr/bin/velmora %u" "$work/root/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry does not start /usr/bin/velmora"
readelf -d "$work/root/usr/bin/velmora" | grep -Eq 'RPATH|RUNPATH' && fail "the program keeps a run path"
grep -qF -e "$build" "$work/root/usr/bin/velmora" && fail "the program names the build folder"
readelf -S "$work/root/usr/bin/velmora" | grep -q '\.debug_info' && fail "the program is not stripped"
echo "package $(basename "$deb") OK"
