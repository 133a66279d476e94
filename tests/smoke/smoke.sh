#!/usr/bin/env bash
# Starts the real program on its own X display with a tray host, waits for
# its tray icon, then leaves through the tray menu's "&Salir ya!!" and checks
# that it ended by itself and saved its settings.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
mkdir -p "$HOME"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"

"$bin" >"$work/out.log" 2>&1 &
pid=$!

# The icon is a window of ours embedded in the tray.
icon=""
for _ in $(seq 300); do
  icon=$(xdotool search --onlyvisible --class brunavelo 2>/dev/null | while read -r w; do
           g=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')
           # the tray icon is small; the character and main window are not
           case "$g" in [1-3][0-9]x[1-3][0-9]) echo "$w"; break;; esac
         done || true)
  [ -n "$icon" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its icon"; cat "$work/out.log"; exit 1; }
  sleep 0.1
done
[ -n "$icon" ] || { echo "no tray icon after 30 s"; cat "$work/out.log"; exit 1; }
echo "tray icon window $icon"

# The main window must not be on screen: the program starts hidden.
if xdotool search --onlyvisible --name "Brunavelo Version" >/dev/null 2>&1; then
  echo "the main window is shown at start"; exit 1
fi

# Right click on the icon, then the menu's "&Salir ya!!" by its mnemonic.
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 1
xdotool key s
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still running after Salir ya"; cat "$work/out.log"; exit 1; fi
wait "$pid" && rc=0 || rc=$?
[ "$rc" -eq 0 ] || { echo "exit code $rc"; cat "$work/out.log"; exit 1; }
[ -f "$XDG_DATA_HOME/brunavelo/brunavelo.ini" ] || { echo "settings not saved"; exit 1; }
echo "smoke: 1 passed, 0 failed"
