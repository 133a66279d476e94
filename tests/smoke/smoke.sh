#!/usr/bin/env bash
# Starts the real program on its own X display with a tray host, waits for
# its tray icon, shows the window with a double-click on the icon (its title
# exactly the program's caption), then leaves through the tray menu's
# "&Salir ya!!" and checks that it ended by itself and saved its settings.
# Then again, ended by the system (SIGTERM): it leaves as "Salir YA!!" does.
# Last, the executable alone, without the program's library beside it: it
# says why on standard error and in a box shown from the event loop (the
# tray icon up), writes no data, and ends with code 1 when the box is closed
# or when the system asks it to end. Then with a stand-in library that takes
# long to load ($2): the tray icon shows its picture meanwhile (read by $3).
set -euo pipefail
bin="$1" lento="$2" dibujado="$3"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
# No session bus: the program must never join the user's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
mkdir -p "$HOME"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"

# Starts the executable $1 and waits for its tray icon; sets pid and icon.
start() {
  "$1" >"$work/out.log" 2>&1 &
  pid=$!
  icon=$(tray_icon_wait "$pid")
  if [ -z "$icon" ]; then
    kill -0 "$pid" 2>/dev/null && echo "no tray icon after 30 s" || echo "the program ended before showing its icon"
    cat "$work/out.log"; exit 1
  fi
  echo "tray icon window $icon"
}

# Waits up to 20 s for the program to end by itself after $1; its exit code
# must be $2; with 0, its settings must be saved.
ended() {
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "still running after $1"; cat "$work/out.log"; exit 1; fi
  wait "$pid" && rc=0 || rc=$?
  [ "$rc" -eq "$2" ] || { echo "exit code $rc after $1, not $2"; cat "$work/out.log"; exit 1; }
  [ "$2" -ne 0 ] || [ -f "$XDG_DATA_HOME/brunavelo/brunavelo.ini" ] || { echo "settings not saved by $1"; exit 1; }
}

start "$bin"
# The main window must not be on screen: the program starts hidden. The icon
# is up before the program has loaded: let its start-up run first.
sleep 1
if xdotool search --onlyvisible --name "Brunavelo Version" >/dev/null 2>&1; then
  echo "the main window is shown at start"; exit 1
fi

# A double-click on the icon shows the window, titled exactly as the program names it.
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
main=$(window_named '^Brunavelo Version 1\.4H Quilmo Ardenvol$' 100)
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
ended "Salir ya" 0

# Ended by the system, at once: the request waits until the program has loaded.
rm -f "$XDG_DATA_HOME/brunavelo/brunavelo.ini"
start "$bin"
kill -TERM "$pid"
ended SIGTERM 0

# The executable alone, with a data folder of its own.
mkdir -p "$work/alone"
cp "$bin" "$work/alone/brunavelo"
export XDG_DATA_HOME="$work/data-alone"
# Starts it and waits for the box; sets box.
start_alone() {
  start "$work/alone/brunavelo"
  box=$(window_named '^BRUNAVELO 1\.4$' 300 "$pid")
  if [ -z "$box" ]; then
    kill -0 "$pid" 2>/dev/null && echo "no box titled 'BRUNAVELO 1.4' after 30 s" || echo "it ended without a box"
    cat "$work/out.log"; exit 1
  fi
  grep -q "^brunavelo: No se ha podido cargar el programa (.*libbrunavelo-programa" "$work/out.log" \
    || { echo "standard error does not say why:"; cat "$work/out.log"; exit 1; }
  [ -n "$(tray_icon_of)" ] || { echo "no tray icon while the box is up"; exit 1; }
}
start_alone
xdotool windowfocus --sync "$box" key Return
ended "the box was closed" 1
start_alone
kill -TERM "$pid"
ended "SIGTERM with the box up" 1
left=$(find "$XDG_DATA_HOME" -type f ! -name brunavelo.lock 2>/dev/null | wc -l)
[ "$left" -eq 0 ] || { echo "it wrote data:"; find "$XDG_DATA_HOME" -type f; exit 1; }

# The icon is drawn in the tray before the program is loaded: the load keeps
# the event loop away, and the tray must not show an empty place meanwhile.
mkdir -p "$work/lento"
cp "$bin" "$work/lento/brunavelo"
cp "$lento" "$work/lento/libbrunavelo-programa.so"
export XDG_DATA_HOME="$work/data-lento" LENTO_SEGUNDOS=30
start "$work/lento/brunavelo"
for _ in $(seq 50); do "$dibujado" "$icon" && break; sleep 0.1; done
"$dibujado" "$icon" || { echo "the tray icon is not drawn while the program loads"; exit 1; }
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
echo "smoke: 5 passed, 0 failed"
