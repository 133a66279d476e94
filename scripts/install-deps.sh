#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
#   install-deps.sh             everything: the program, its tests, benchmarks
#                               and fuzz targets, and the user's locale
#                               (es_ES.UTF-8) the tests also run under
#   install-deps.sh --program   only what building and running the program needs
# Quiet and quick when everything is there already.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=0
[ "${1:-}" = --program ] && program=1
list() {
  if [ "$program" = 1 ]; then
    sed '/^# == tests ==/q' "$here/packages.txt"
  else
    cat "$here/packages.txt"
  fi | grep -v '^\s*#' | sed 's/\s.*//' | grep -v '^$'
}
mapfile -t wanted < <(list)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# Cyrus' imapd, for the IMAP tests' second server: its package conflicts
# with dovecot-imapd, so it is unpacked, not installed.
cyrus_dir=/var/cache/brunavelo/cyrus-imapd
if [ "$program" = 0 ] && [ ! -x /usr/lib/cyrus/bin/imapd ] && [ ! -x "$cyrus_dir/usr/lib/cyrus/bin/imapd" ]; then
  echo "Unpacking cyrus-imapd into $cyrus_dir"
  tmp=$(mktemp -d)
  (cd "$tmp" && $sudo chmod 777 "$tmp" && apt-get download cyrus-imapd >/dev/null 2>&1 || { $sudo apt-get update -qq && apt-get download cyrus-imapd >/dev/null; })
  $sudo mkdir -p "$cyrus_dir"
  $sudo dpkg -x "$tmp"/cyrus-imapd_*.deb "$cyrus_dir"
  rm -rf "$tmp"
fi
# The tests run under the user's locale as well as C.
if [ "$program" = 0 ] && ! locale -a 2>/dev/null | grep -qi '^es_ES\.utf-\?8$'; then
  echo "Generating the locale es_ES.UTF-8"
  $sudo sed -i 's/^# *\(es_ES.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^es_ES.UTF-8 UTF-8' /etc/locale.gen || echo 'es_ES.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
