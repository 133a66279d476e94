#!/usr/bin/env bash
# The executable without the program's library beside it: it says why on
# standard error and in a box shown from the event loop (the tray icon up),
# writes no data, and ends with code 1 when the box is closed or when the
# system asks it to end.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
mkdir -p "$HOME" "$work/bin"
cp "$bin" "$work/bin/brunavelo"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"

# Starts it and waits for the box; sets pid and box.
start() {
  "$work/bin/brunavelo" >"$work/out.log" 2>&1 &
  pid=$!
  box=""
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --name '^BRUNAVELO 1\.4$' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "it ended without a box"; cat "$work/out.log"; exit 1; }
    sleep 0.1
  done
  [ -n "$box" ] || { echo "no box titled 'BRUNAVELO 1.4' after 30 s"; cat "$work/out.log"; exit 1; }
  grep -q "^brunavelo: No se ha podido cargar el programa (.*libbrunavelo-programa" "$work/out.log" \
    || { echo "standard error does not say why:"; cat "$work/out.log"; exit 1; }
  # The tray host docks the icon in its own time.
  for _ in $(seq 100); do [ -n "$(tray_icon_of)" ] && break; sleep 0.1; done
  [ -n "$(tray_icon_of)" ] || { echo "no tray icon while the box is up"; exit 1; }
}

# Waits up to 10 s for it to end; its exit code must be 1.
ended() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "still running after $1"; exit 1; fi
  wait "$pid" && rc=0 || rc=$?
  [ "$rc" -eq 1 ] || { echo "exit code $rc after $1, not 1"; cat "$work/out.log"; exit 1; }
}

start
xdotool windowfocus --sync "$box" key Return
ended "the box was closed"

start
kill -TERM "$pid"
ended SIGTERM

left=$(find "$XDG_DATA_HOME" -type f ! -name brunavelo.lock 2>/dev/null | wc -l)
[ "$left" -eq 0 ] || { echo "it wrote data:"; find "$XDG_DATA_HOME" -type f; exit 1; }
echo "without the program's library: 2 passed, 0 failed"
