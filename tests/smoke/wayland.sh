#!/usr/bin/env bash
# The real program in a Wayland session: a headless weston.
# With XWayland (and a classic tray host on it): the program goes through
# XWayland, its tray icon docks, and its character is an X window standing
# where the settings say; then the character service walks it (MoveTo), by
# $2, a test run in the same session.
# Without XWayland: the program runs on Wayland, keeps running through the
# notice of a desktop with no tray, and ends as asked.
# Last, with a status-notifier host ($3, on a session bus of its own), on
# Wayland and through XWayland: the icon registers there, activating it shows
# the window, and nobody is told of a missing tray.
set -euo pipefail
bin="$1"
walk="$2"
watcher="$3"
work=$(mktemp -d)
buspid=""
trap 'kill $(jobs -p) $buspid 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
# No session bus: the program must never join the user's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
ini="$XDG_DATA_HOME/brunavelo/brunavelo.ini"
mkdir -p "$HOME" "$(dirname "$ini")"
printf '[Aspecto]\r\nTop=210\r\nLeft=330\r\n' >"$ini"
. "$(dirname "$0")/../../scripts/xsession.sh"

fail() { echo "$1"; cat "$work/out.log"; exit 1; }
# The program ends after SIGTERM, with code 0.
end_it() {
  terminate "$pid"
  [ "$ended_rc" = 0 ] || fail "after SIGTERM ($1): $ended_rc"
}
# The Qt platform plugin the program loaded.
plugin_of() { grep -o 'libq[a-z-]*\.so' "/proc/$pid/maps" | grep -E 'libqxcb|libqwayland' | sort -u | tr '\n' ' '; }

wsession_start "$work" xwayland
xtray_start
"$bin" >"$work/out.log" 2>&1 &
pid=$!
icon=$(tray_icon_wait "$pid")
[ -n "$icon" ] || fail "no tray icon on XWayland"
[ "$(plugin_of)" = "libqxcb.so " ] || fail "platform plugins loaded: $(plugin_of)"
char=$(window_named '^Merlin$' 200 "$pid")
[ -n "$char" ] || fail "no character window on the XWayland display"
eval "$(xdotool getwindowgeometry --shell "$char")"
[ "$X,$Y" = "330,210" ] || { echo "the character stands at $X,$Y, not at 330,210"; exit 1; }
end_it XWayland
grep -q $'^Top=210\r$' "$ini" && grep -q $'^Left=330\r$' "$ini" \
  || { echo "the place saved is not the one it stood at:"; cat "$ini"; exit 1; }
echo "XWayland: tray icon $icon, character $char at $X,$Y"

"$walk"
kill "$wsession_pid"
wait "$wsession_pid" 2>/dev/null || true

# Wayland alone: no X display, no tray host.
wsession_start "$work"
"$bin" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q '^AvisoSinBandeja=Si' "$ini" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended on Wayland"; cat "$work/out.log"; exit 1; }
  sleep 0.1
done
grep -q '^AvisoSinBandeja=Si' "$ini" || { echo "no notice of the missing tray on Wayland"; cat "$work/out.log"; exit 1; }
[ "$(plugin_of)" = "libqwayland-generic.so " ] || { echo "platform plugins loaded: $(plugin_of)"; exit 1; }
sleep 2
kill -0 "$pid" 2>/dev/null || { echo "the program ended after the notice"; cat "$work/out.log"; exit 1; }
end_it Wayland
kill "$wsession_pid"
wait "$wsession_pid" 2>/dev/null || true

# A status-notifier host, under each platform; a data folder of its own.
export XDG_DATA_HOME="$work/data-sni"
ini="$XDG_DATA_HOME/brunavelo/brunavelo.ini"
# Not a first start: its question has a focused text box, and Qt 6.4 on
# Wayland crashes drawing a text cursor in a session without a seat (this
# headless weston has none; a desktop always has one).
mkdir -p "$(dirname "$ini")" && : >"$ini"
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
# Appended to, so that emptying the file between starts leaves no hole.
"$watcher" >>"$work/items" 2>&1 &
for _ in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && break
  sleep 0.1
done
for how in wayland xwayland; do
  if [ "$how" = xwayland ]; then wsession_start "$work" xwayland; else wsession_start "$work"; fi
  : >"$work/items"
  "$bin" >"$work/out.log" 2>&1 &
  pid=$!
  item=""
  for _ in $(seq 300); do
    item=$(head -1 "$work/items")
    [ -n "$item" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended ($how, status-notifier host)"; cat "$work/out.log"; exit 1; }
    sleep 0.1
  done
  [ -n "$item" ] || { echo "no status-notifier item registered ($how)"; cat "$work/out.log" "$work/items"; exit 1; }
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null \
    || { echo "the item ($how) does not answer Activate"; exit 1; }
  if [ "$how" = xwayland ]; then
    main=$(window_named '^Brunavelo Version 1\.4H Quilmo Ardenvol$' 100)
    [ -n "$main" ] || fail "activating the item did not show the window ($how)"
  fi
  # Past the wait for a tray host.
  sleep 12
  kill -0 "$pid" 2>/dev/null || { echo "the program ended ($how, status-notifier host)"; cat "$work/out.log"; exit 1; }
  if grep -q AvisoSinBandeja "$ini" 2>/dev/null; then echo "told of a missing tray with a host there ($how)"; exit 1; fi
  end_it "$how, status-notifier host"
  kill "$wsession_pid"
  wait "$wsession_pid" 2>/dev/null || true
  echo "status-notifier host, $how: item $item"
done
echo "wayland: 5 passed, 0 failed"
