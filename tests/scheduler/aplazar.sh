#!/usr/bin/env bash
# The real program on its own X display: an alarm rings, "&Aplazar" is
# pressed in its window, and the program is ended at once, by SIGTERM (what
# the session's end sends) and, in a second round, by SIGKILL half a second
# later (what no program can answer). Either way the snooze is on disk: the
# table is saved as soon as it changes, not when a list is drawn or the
# program leaves. The task keeps its time in the task file (a one-off task as
# a daily one), and its snooze is in the details file beside it.
#   aplazar.sh BINARY
set -euo pipefail
bin="$1"
. "$(dirname "$0")/entorno.sh"

fail() { echo "FAIL: $1"; [ -f "$work/out.log" ] && cat "$work/out.log"; exit 1; }

# The program's clock is the system's: a task armed for this minute rings at
# its first tick, unless that minute is the hour's first (the tick treats it
# as already seen) or ends before the program is up.
round() {
  local senal="$1" pausa="$2" per="${3:-E}" fecha hora pid w
  while [ "$((10#$(date +%S)))" -ge 35 ] || [ "$(date +%M)" = "00" ]; do sleep 1; done
  fecha=$(date +%d/%m/%y)
  hora=$(date +%H:%M)
  rm -f "$data"/*
  printf 'Llamar a Ana\r\n%s\r\n%s\r\nX\r\n \r\n%s\r\n------------------------\r\n' "$fecha" "$hora" "$per" >"$data/brunavelo.dat"
  "$bin" >"$work/out.log" 2>&1 &
  pid=$!
  w=$(window_named '^AVISO:' 400 "$pid")
  [ -n "$w" ] || fail "$senal: no alarm window"
  # "&Aplazar" (five minutes, as the window starts), in the panel at its foot.
  xdotool mousemove --window "$w" 123 182 click 1
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^AVISO:' >/dev/null 2>&1 || break
    sleep 0.05
  done
  xdotool search --onlyvisible --name '^AVISO:' >/dev/null 2>&1 && fail "$senal: the alarm window stayed"
  sleep "$pausa"
  kill "-$senal" "$pid"
  wait "$pid" 2>/dev/null || true
  # Third line the time, fourth the alarm: the appointment stays where it
  # was; the snooze is kept apart, on disk, beside the task file.
  local ahora_hora ahora_avisar luego armada
  ahora_hora=$(sed -n 3p "$data/brunavelo.dat" | tr -d '\r')
  ahora_avisar=$(sed -n 4p "$data/brunavelo.dat" | tr -d '\r')
  luego=$(date -d "$(date +%F) $hora 5 minutes" +%Y-%m-%dT%H:%M)
  # A series stays armed; a one-off task's ring disarmed it, and its snooze rings all the same.
  armada=" "
  [ "$per" = D ] && armada="X"
  [ "$ahora_hora" = "$hora" ] && [ "$ahora_avisar" = "$armada" ] \
    || fail "$senal: the task became $(tr '\r\n' '| ' <"$data/brunavelo.dat")"
  grep -q "aplazada=$luego ocurrencia=$(date +%F)" "$data/brunavelo.detalles" \
    || fail "$senal: no snooze to $luego in: $(cat "$data/brunavelo.detalles" 2>&1)"
  echo "ok: task ($per) at $hora snoozed to $luego, kept after $senal"
}

round TERM 0
round KILL 0.5
round KILL 0.5 D
