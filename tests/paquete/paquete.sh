#!/usr/bin/env bash
# Builds the Debian package from a finished build tree and checks it as
# Debian would: lintian without errors, a manual page for every program
# that the man page tools read without a warning and that names every
# option the program's --help names, a changelog that matches the
# package's version, gzipped files without a time stamp, and the menu
# entry and metainfo as the desktop's validators read them.
# Exit code 77 (skipped) when a checking tool is missing.
set -euo pipefail
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; exit 1; }
for t in cpack dpkg-deb dpkg-parsechangelog lintian mandoc groff man appstreamcli desktop-file-validate; do
  if ! command -v "$t" >/dev/null; then
    echo "SKIP: $t missing (packages cmake, dpkg-dev, lintian, mandoc, groff-base, man-db, appstream," \
         "desktop-file-utils)"
    exit 77
  fi
done
id=org.brunavelo.Brunavelo
fallos=0
falla() { echo "FAIL: $1"; fallos=$((fallos + 1)); }

( cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" ) >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/deb/*.deb)
x="$work/x"
mkdir "$x" && dpkg-deb -x "$deb" "$x"
version=$(dpkg-deb -f "$deb" Version)

# lintian: every tag is shown; an error fails. Its exit code is 1 when
# lintian itself failed, 2 for an error tag.
rc=0
lintian --no-tag-display-limit --info "$deb" >"$work/lintian" 2>&1 || rc=$?
cat "$work/lintian"
[ "$rc" -ne 1 ] || fail "lintian did not run"
grep -q "^E: " "$work/lintian" && falla "lintian reports errors"
echo "ok: lintian ran ($(grep -c "^E: " "$work/lintian" || true) errors, $(grep -c "^W: " "$work/lintian" || true) warnings)"

# Gzipped files carry no name or time stamp (gzip -n): the same bytes at every build.
while IFS= read -r -d '' gz; do
  cabecera=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
  [ "${cabecera:6:2}" = 00 ] || falla "${gz#"$x"} keeps a file name (flags ${cabecera:6:2})"
  [ "${cabecera:8:8}" = 00000000 ] || falla "${gz#"$x"} keeps a time stamp"
done < <(find "$x" -name '*.gz' -print0)

# The changelog's last entry is this version.
[ -f "$x/usr/share/doc/brunavelo/changelog.gz" ] || falla "no usr/share/doc/brunavelo/changelog.gz"
if [ -f "$x/usr/share/doc/brunavelo/changelog.gz" ]; then
  zcat "$x/usr/share/doc/brunavelo/changelog.gz" >"$work/changelog"
  enchangelog=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$enchangelog" = "$version" ] || falla "the changelog's last entry is $enchangelog, the package $version"
fi
[ -f "$x/usr/share/doc/brunavelo/copyright" ] || falla "no usr/share/doc/brunavelo/copyright"

# A manual page for every program, read by man (as lintian does: UTF-8,
# 80 columns), mandoc and groff without a warning; every option the
# program's --help names is in it.
programas=$(cd "$x/usr/bin" && ls)
[ -n "$programas" ] || falla "no programs in usr/bin"
for p in $programas; do
  pagina="$x/usr/share/man/man1/$p.1.gz"
  if [ ! -f "$pagina" ]; then
    falla "no manual page for $p"
    continue
  fi
  zcat "$pagina" >"$work/$p.1"
  antes=$fallos
  avisos=$(cd "$work" && LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
           man --warnings -E UTF-8 -l -Tutf8 -Z "./$p.1" 2>&1 >/dev/null) || avisos+=" (man failed)"
  [ -z "$avisos" ] || falla "man warns on $p.1: $avisos"
  avisos=$(mandoc -T lint -W warning "$work/$p.1" 2>&1) || falla "mandoc warns on $p.1: $avisos"
  avisos=$(groff -k -man -z -ww "$work/$p.1" 2>&1) || avisos+=" (groff failed)"
  [ -z "$avisos" ] || falla "groff warns on $p.1: $avisos"
  # Its title names the program and this version (a new version needs the pages read again).
  grep -qiE "^\.TH ${p//-/\\\\-} 1 [0-9-]+ \"brunavelo ${version//./\\.}\"" "$work/$p.1" \
    || falla "$p.1: its .TH line does not name $p and version $version: $(grep -m1 '^\.TH' "$work/$p.1")"
  # The packaged program's own help (it starts nothing for --help).
  ayuda=$(env -u DISPLAY -u WAYLAND_DISPLAY "$x/usr/bin/$p" --help 2>&1) || falla "$p --help failed"
  for o in $(grep -o -- '--[a-z][a-z-]*' <<<"$ayuda" | sort -u); do
    # As roff writes it (\-\-fecha), and not only as the start of a longer one (\-\-fecha\-de\-hoy).
    grep -qP -- "\\Q${o//-/\\-}\\E(?![a-z]|\\\\-)" "$work/$p.1" || falla "$p.1 does not document $o"
  done
  [ "$fallos" -ne "$antes" ] || echo "ok: $p.1"
done

# The menu entry and the metainfo, as the package installs them.
desktop-file-validate "$x/usr/share/applications/$id.desktop" || falla "desktop-file-validate"
appstreamcli validate --no-net "$x/usr/share/metainfo/$id.metainfo.xml" || falla "appstreamcli validate"

[ "$fallos" -eq 0 ] || { echo "paquete: $fallos failed"; exit 1; }
echo "ok: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB)"
