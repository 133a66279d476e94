#!/usr/bin/env bash
# The real program on an X display with no tray host at all, and a session
# bus of its own. The first start tells the user, once, in a box that waits
# for nobody, how to open the window; starting it again (as from the
# applications menu) does show the window; the program keeps running, and
# a later start says nothing more.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
buspid=""
trap 'kill $(jobs -p) $buspid 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
ini="$XDG_DATA_HOME/brunavelo/brunavelo.ini"
mkdir -p "$HOME"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work" sin-bandeja
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS

fail() { echo "$1"; cat "$work/out.log"; exit 1; }
# The notice's boxes on the screen now.
boxes() { xdotool search --onlyvisible --name '^BRUNAVELO 1\.4$' 2>/dev/null || true; }
start() {
  "$bin" >"$work/out.log" 2>&1 &
  pid=$!
  [ -n "$(window_named '^Merlin$' 300 "$pid")" ] || fail "no character"
}
end_it() {
  terminate "$pid"
  [ "$ended_rc" = 0 ] || fail "after SIGTERM: $ended_rc"
}

start
box=$(window_named '^BRUNAVELO 1\.4$' 300 "$pid")
[ -n "$box" ] || fail "no notice"
[ "$(boxes | wc -l)" -eq 1 ] || fail "more than one notice"
grep -q $'^AvisoSinBandeja=Si\r$' "$ini" || fail "the notice is not remembered in $ini"

# The way in it tells of: starting the program again shows its window.
"$bin" >"$work/second.log" 2>&1 || fail "the second start failed: $(cat "$work/second.log")"
[ -n "$(window_named '^Brunavelo Version 1\.4H Quilmo Ardenvol$' 100)" ] || fail "a second start did not show the window"

xdotool windowfocus --sync "$box" key Return
for _ in $(seq 50); do [ -z "$(boxes)" ] && break; sleep 0.1; done
[ -z "$(boxes)" ] || fail "the box did not close"
sleep 2
[ -z "$(boxes)" ] || fail "told again in the same run"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the notice"
end_it

# A later start, still without a tray: longer than the wait for a tray host, and silent.
start
sleep 14
[ -z "$(boxes)" ] || fail "told again on a later start"
kill -0 "$pid" 2>/dev/null || fail "the program ended on its later start"
end_it
echo "sinbandeja: 4 passed, 0 failed"
