#!/usr/bin/env bash
# The real program in a Wayland session: a headless weston.
# With XWayland (and a classic tray host on it): the program goes through
# XWayland, its tray icon docks, and its character is an X window standing
# where the settings say; then the character service walks it (MoveTo), by
# $2, a test run in the same session.
# Without XWayland: the program runs on Wayland, keeps running through the
# notice of a desktop with no tray, and ends as asked.
set -euo pipefail
bin="$1"
walk="$2"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
# No session bus: the program must never join the user's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
ini="$XDG_DATA_HOME/brunavelo/brunavelo.ini"
mkdir -p "$HOME" "$(dirname "$ini")"
printf '[Aspecto]\r\nTop=210\r\nLeft=330\r\n' >"$ini"
. "$(dirname "$0")/../../scripts/xsession.sh"

# Waits up to 20 s for the program to end after SIGTERM, with code 0.
end_it() {
  kill -TERM "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "still running after SIGTERM ($1)"; cat "$work/out.log"; exit 1; fi
  wait "$pid" && rc=0 || rc=$?
  [ "$rc" -eq 0 ] || { echo "exit code $rc ($1)"; cat "$work/out.log"; exit 1; }
}
# The Qt platform plugin the program loaded.
plugin_of() { grep -o 'libq[a-z-]*\.so' "/proc/$pid/maps" | grep -E 'libqxcb|libqwayland' | sort -u | tr '\n' ' '; }

wsession_start "$work" xwayland
xtray_start
"$bin" >"$work/out.log" 2>&1 &
pid=$!
icon=""
for _ in $(seq 300); do
  icon=$(tray_icon_of)
  [ -n "$icon" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended under XWayland"; cat "$work/out.log"; exit 1; }
  sleep 0.1
done
[ -n "$icon" ] || { echo "no tray icon on XWayland after 30 s"; cat "$work/out.log"; exit 1; }
[ "$(plugin_of)" = "libqxcb.so " ] || { echo "platform plugins loaded: $(plugin_of)"; exit 1; }
char=""
for _ in $(seq 200); do
  char=$(xdotool search --onlyvisible --name '^Merlin$' 2>/dev/null | head -1 || true)
  [ -n "$char" ] && break
  sleep 0.1
done
[ -n "$char" ] || { echo "no character window on the XWayland display"; cat "$work/out.log"; exit 1; }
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
echo "wayland: 3 passed, 0 failed"
