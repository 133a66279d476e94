#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks that it is a
# desktop program there: binaries, libraries, characters, menu entry, icon and
# AppStream metadata (checked by the desktop's own validators), the program
# finding its libraries in the prefix. Then builds the Debian package and
# checks its fields, dependencies and contents.
set -euo pipefail
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; exit 1; }
for t in desktop-file-validate appstreamcli cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$t" >/dev/null || fail "$t missing (packages desktop-file-utils, appstream, cmake, dpkg-dev)"
done
id=org.brunavelo.Brunavelo

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
for f in bin/brunavelo bin/brunavelo-traductor \
         lib/brunavelo/libbrunavelo-programa.so lib/brunavelo/libbrunavelo-webpane.so \
         lib/brunavelo/libbrunavelo-web.so lib/brunavelo/libbrunavelo-mime.so lib/brunavelo/libbrunavelo-pdf.so lib/brunavelo/libbrunavelo-ical.so share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
         share/metainfo/$id.metainfo.xml share/doc/brunavelo/dbus.md; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
ls "$prefix"/share/brunavelo/characters/*.acs >/dev/null 2>&1 || fail "no characters in share/brunavelo/characters"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the entry's icon is not the installed one"
grep -qx "Exec=brunavelo" "$prefix/share/applications/$id.desktop" || fail "the entry does not start brunavelo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" \
  || fail "the metainfo does not name the desktop entry"
head -c 200 "$prefix/share/icons/hicolor/scalable/apps/$id.svg" | grep -q "<svg" || fail "the icon is not SVG"
# The installed program loads its own libraries from the prefix, not the build
# tree. The executable links Qt alone; the program's library links the rest.
ldd "$prefix/bin/brunavelo" > "$work/ldd"
grep -q "not found" "$work/ldd" && { cat "$work/ldd"; fail "a library is not found"; }
grep -qE "libbrunavelo|libespeak|libpocketsphinx|libgmime|libQt6Multimedia" "$work/ldd" \
  && { cat "$work/ldd"; fail "the executable links more than it needs to show its icon"; }
ldd "$prefix/lib/brunavelo/libbrunavelo-programa.so" > "$work/ldd"
grep -q "not found" "$work/ldd" && { cat "$work/ldd"; fail "a library of the program is not found"; }
grep -q "libbrunavelo-webpane.so => $prefix/lib/brunavelo/" "$work/ldd" \
  || { cat "$work/ldd"; fail "the web pane library does not come from the prefix"; }
[ "$(env -u DISPLAY "$prefix/bin/brunavelo" --version)" = "brunavelo 1.4H" ] || fail "the installed program does not run"
echo "ok: installed into a prefix"

( cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" ) >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/deb/*.deb)
dpkg-deb --info "$deb" > "$work/info"
grep -q "^ Package: brunavelo$" "$work/info" || fail "package name"
grep -q "^ Version: 1.4$" "$work/info" || fail "package version"
grep -q "^ Architecture: amd64$" "$work/info" || grep -q "^ Architecture: " "$work/info" || fail "architecture"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
[ -n "$depends" ] || fail "no Depends"
# Found by dpkg-shlibdeps from what the binaries link ...
for d in libqt6widgets6 libqt6dbus6 libqt6multimedia6 libqt6webenginewidgets6 libespeak-ng1 libgmime-3.0-0 libical3 libc6; do
  grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done
# ... and what it loads or runs without linking it.
for d in espeak-ng-data libqt6webenginecore6-bin gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
         apertium apertium-eng-spa apertium-fr-es apertium-es-pt apertium-spa-ita cg3 libpocketsphinx3; do
  grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done
grep -q "brunavelo-webpane\|brunavelo-programa" <<<"$depends" && fail "our own library is a dependency: $depends"
dpkg-deb --contents "$deb" | awk '{print $6}' > "$work/contents"
for f in ./usr/bin/brunavelo ./usr/bin/brunavelo-traductor ./usr/lib/brunavelo/libbrunavelo-programa.so \
         ./usr/lib/brunavelo/libbrunavelo-webpane.so ./usr/lib/brunavelo/libbrunavelo-mime.so ./usr/lib/brunavelo/libbrunavelo-pdf.so ./usr/lib/brunavelo/libbrunavelo-ical.so \
         ./usr/lib/brunavelo/libbrunavelo-web.so ./usr/share/applications/$id.desktop \
         ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/metainfo/$id.metainfo.xml; do
  grep -qxF "$f" "$work/contents" || fail "not in the package: $f"
done
grep -q "^./usr/share/brunavelo/characters/.*\.acs$" "$work/contents" || fail "no characters in the package"
grep -q "^./usr/lib/brunavelo/.*\.a$\|tst_\|bench" "$work/contents" && fail "tests or static libraries in the package"
# Packages carry no debug information.
mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
readelf -S "$work/x/usr/bin/brunavelo" | grep -q "\.debug_info" && fail "the packaged binary is not stripped"
echo "ok: Debian package $(basename "$deb") ($(du -k "$deb" | cut -f1) kB)"
echo "instalacion: 2 passed, 0 failed"
