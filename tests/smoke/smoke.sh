#!/usr/bin/env bash
# Starts the real program on its own X display with a tray host, waits for
# its tray icon, shows the window with a double-click on the icon (its title
# exactly the program's caption), then leaves through the tray menu's
# "&Salir ya!!" and checks that it ended by itself and saved its settings.
# Then again, ended by the system (SIGTERM): it leaves as "Salir YA!!" does.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
# No session bus: the program must never join the user's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
mkdir -p "$HOME"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"

start() {
  "$bin" >"$work/out.log" 2>&1 &
  pid=$!
  icon=""
  for _ in $(seq 300); do
    icon=$(tray_icon_of)
    [ -n "$icon" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its icon"; cat "$work/out.log"; exit 1; }
    sleep 0.1
  done
  [ -n "$icon" ] || { echo "no tray icon after 30 s"; cat "$work/out.log"; exit 1; }
  echo "tray icon window $icon"
}

# Waits up to 20 s for the program to end by itself; checks its exit code.
ended() {
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "still running after $1"; cat "$work/out.log"; exit 1; fi
  wait "$pid" && rc=0 || rc=$?
  [ "$rc" -eq 0 ] || { echo "exit code $rc after $1"; cat "$work/out.log"; exit 1; }
  [ -f "$XDG_DATA_HOME/brunavelo/brunavelo.ini" ] || { echo "settings not saved by $1"; exit 1; }
}

start
# The main window must not be on screen: the program starts hidden. The icon
# is up before the program has loaded: let its start-up run first.
sleep 1
if xdotool search --onlyvisible --name "Brunavelo Version" >/dev/null 2>&1; then
  echo "the main window is shown at start"; exit 1
fi

# A double-click on the icon shows the window, titled exactly as the program names it.
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
main=""
for _ in $(seq 100); do
  main=$(xdotool search --onlyvisible --name '^Brunavelo Version 1\.4H Quilmo Ardenvol$' 2>/dev/null | head -1 || true)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { echo "no window titled exactly 'Brunavelo Version 1.4H Quilmo Ardenvol'";
                    xdotool search --onlyvisible --name Brunavelo getwindowname %@ 2>/dev/null; exit 1; }

# Right click on the icon, then the menu's "&Salir ya!!" by its mnemonic once the menu is up.
before=$(xdotool search --onlyvisible --class brunavelo 2>/dev/null | sort)
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
for _ in $(seq 100); do
  now=$(xdotool search --onlyvisible --class brunavelo 2>/dev/null | sort)
  [ "$now" != "$before" ] && break
  sleep 0.05
done
[ "$now" != "$before" ] || { echo "the tray menu did not open"; exit 1; }
xdotool key s
ended "Salir ya"

# Ended by the system, at once: the request waits until the program has loaded.
rm -f "$XDG_DATA_HOME/brunavelo/brunavelo.ini"
start
kill -TERM "$pid"
ended SIGTERM
echo "smoke: 2 passed, 0 failed"
