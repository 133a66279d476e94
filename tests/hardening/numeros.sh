#!/usr/bin/env bash
# The program's own code never reads or writes a number with the C library's
# locale-dependent functions: under the user's es_ES locale they take a
# decimal comma, and a file written with one is read wrong with the other.
# QString, QLocale::c(), std::from_chars and std::to_chars do not depend on it.
# Tests, benchmarks and fuzz targets are not the program and are not looked at.
# A line marked "locale probe" asks the C library on purpose what it reads.
set -euo pipefail
root="${1:?the source folder}"
cd "$root"
mapfile -t fuentes < <(git ls-files -- '*.cpp' '*.h' '*.c' 2>/dev/null \
  || find . -name '*.cpp' -o -name '*.h' -o -name '*.c')
programa=()
for f in "${fuentes[@]}"; do
  case "$f" in tests/* | bench/* | fuzz/* | build*/*) continue ;; esac
  programa+=("$f")
done
[ "${#programa[@]}" -gt 100 ] || { echo "only ${#programa[@]} source files found in $root"; exit 1; }
malos='\b(strtod|strtof|strtold|atof|stod|stof|stold)[[:space:]]*\(|\b[vsf]*scanf[[:space:]]*\([^;]*%[0-9.]*l?[fgeaFGEA]|\b[vsnf]*printf[[:space:]]*\([^;]*%[-+ #0-9.*]*l?[fgeaFGEA]|%L[0-9]|QLocale(::system)?\(\)\.to(Double|Float|String)'
if grep -nE "$malos" "${programa[@]}" | grep -v 'locale probe'; then
  echo "numbers through the C library's locale: use QString, QLocale::c(), std::from_chars or std::to_chars"
  exit 1
fi
echo "${#programa[@]} files without a locale-dependent number"
