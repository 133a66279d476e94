#!/usr/bin/env bash
# The real program on its own X display and session bus, with a notification
# service of the test's there: a daily task's alarm rings, its notification
# comes with when it starts ("a las HH:MM, ahora"), "Aplazar 5 min" and "Terminada", and "Terminada" pressed in the
# notification closes the alarm window and finishes that occurrence only: the
# task file keeps the series armed, the details file beside it holds the
# occurrence done, and the notification is closed with the window.
#   notificacion.sh BINARY SERVICE
set -euo pipefail
bin="$1"
servicio="$2"
. "$(dirname "$0")/entorno.sh"

fail() {
  echo "FAIL: $1"
  for f in out.log servicio.log; do [ -f "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }; done
  exit 1
}

"$servicio" terminada >"$work/servicio.log" 2>&1 &
for _ in $(seq 100); do grep -q '^ready' "$work/servicio.log" && break; sleep 0.05; done
grep -q '^ready' "$work/servicio.log" || fail "the notification service did not start"

# A task armed for this minute rings at the program's first tick, unless that
# minute is the hour's first (the tick treats it as already seen) or ends
# before the program is up.
while [ "$((10#$(date +%S)))" -ge 35 ] || [ "$(date +%M)" = "00" ]; do sleep 1; done
fecha=$(date +%d/%m/%y)
hora=$(date +%H:%M)
printf 'Pastillas\r\n%s\r\n%s\r\nX\r\n \r\nD\r\n------------------------\r\n' "$fecha" "$hora" >"$data/brunavelo.dat"
"$bin" >"$work/out.log" 2>&1 &
pid=$!
w=$(window_named '^AVISO:' 400 "$pid")
[ -n "$w" ] || fail "no alarm window"
for _ in $(seq 200); do grep -q '^notify ' "$work/servicio.log" && break; sleep 0.05; done
line=$(grep '^notify ' "$work/servicio.log" | head -1)
[ "$line" = "notify 41 Aviso|Pastillas, a las $hora, ahora|aplazar,Aplazar 5 min,terminada,Terminada" ] || fail "notification: '$line'"
# The service presses "Terminada" a second after showing it: the window goes.
for _ in $(seq 200); do
  xdotool search --onlyvisible --name '^AVISO:' >/dev/null 2>&1 || break
  sleep 0.05
done
xdotool search --onlyvisible --name '^AVISO:' >/dev/null 2>&1 && fail "the alarm window stayed"
for _ in $(seq 100); do grep -q '^close 41' "$work/servicio.log" && break; sleep 0.05; done
grep -q '^close 41' "$work/servicio.log" || fail "the notification was not closed"
[ "$(grep -c '^notify ' "$work/servicio.log")" = 1 ] || fail "more than one notification"
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
# The series as it was, armed; today's occurrence done, on disk.
[ "$(sed -n 3,6p "$data/brunavelo.dat" | tr -d '\r' | tr '\n' '|')" = "$hora|X| |D|" ] \
  || fail "the task became $(tr '\r\n' '| ' <"$data/brunavelo.dat")"
grep -q "hechas=$(date +%F)" "$data/brunavelo.detalles" \
  || fail "no occurrence done in: $(cat "$data/brunavelo.detalles" 2>&1)"
echo "ok: 'Terminada' in the notification finished the $hora alarm's occurrence; the series stays"
