#!/usr/bin/env bash
# Crash-safe saves: the real program on its own X display, its window shown
# from the tray, saving the settings and the accounts ("Guarda Config.") as
# fast as clicks come, and the task file at start-up (the old file is
# unsorted and in an older form); killed with SIGKILL at a random moment,
# ROUNDS times. Each round
# starts from the files as an older version left them (Windows-1252, LF line
# ends, tasks unsorted), so the first save of each file changes every byte.
# The kill aims at saves: the program is frozen (SIGSTOP) at a random moment
# and killed there when it holds a file of its data folder open for writing,
# else it runs on a few milliseconds and is frozen again. After every kill
# each file must be whole: exactly the old file or exactly what the program
# writes. Half-written temporary files may stay beside them (the save they
# belonged to never finished); they are counted and removed.
#   matar.sh BINARY [ROUNDS]
set -euo pipefail
bin="$1"
rounds="${2:-200}"
work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" HOME="$work/home"
data="$XDG_DATA_HOME/brunavelo"
mkdir -p "$HOME" "$data" "$work/old" "$work/new"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"

# The files as an older version on Windows left them; large, so a save takes
# a while.
python3 - "$work/old" <<'EOF'
import sys, random
out = sys.argv[1]
r = random.Random(7)
tareas = []
for i in range(300):
    texto = 'Tarea %03d: revisar el presupuesto de la reunión de otoño ' % i + 'ñ' * r.randint(200, 2000)
    fecha = '%02d/%02d/%02d' % (r.randint(1, 28), r.randint(1, 12), r.randint(0, 40))
    tareas.append('\n'.join([texto, fecha, '%02d:%02d' % (r.randint(0, 23), r.randint(0, 59)),
                             ' ', 'X' if i % 7 == 0 else ' ', 'EDSMA'[i % 5], '-' * 24]) + '\n')
open(out + '/brunavelo.dat', 'wb').write(''.join(tareas).encode('cp1252'))
ini = ['[General]', 'Personaje=Merlin', '[Personal]', 'Saludo=', 'Buenosdias=No',
       'Nombre=Íñigo ' + 'a' * 2000, 'Despedida=Adiós ' + 'b' * 2000, 'Sonidoini=',
       '[Voz]', 'TTS=' + 'c' * 2000, 'Modo=0', '[Correo]', 'Automatico=No', 'Cada=10']
open(out + '/brunavelo.ini', 'wb').write(('\n'.join(ini) + '\n').encode('cp1252'))
cuentas = []
for i in range(10):
    cuentas += ['Cuenta %d de Íñigo %s' % (i, 'd' * 3000), 'pop%d.example.org' % i, 'inigo%d' % i, 'contraseña %d' % i]
open(out + '/cuentas.cfg', 'wb').write(('\n'.join(cuentas) + '\n').encode('cp1252'))
EOF

restore() {
  rm -rf "$data"; mkdir -p "$data"
  cp "$work/old/"* "$data/"
}

start() {
  "$bin" >"$work/out.log" 2>&1 &
  pid=$!
}

# The window, shown by a double-click on the tray icon; sets win.
show_window() {
  local icon="" i
  for _ in $(seq 1200); do
    icon=$(tray_icon_of)
    [ -n "$icon" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its icon"; cat "$work/out.log"; exit 1; }
    sleep 0.05
  done
  [ -n "$icon" ] || { echo "no tray icon"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  # The icon shows before the program has loaded; a slow load (a sanitizer
  # build) may not take the first double-click in time, so it is repeated.
  win=""
  for i in $(seq 1200); do
    [ $((i % 100)) -eq 1 ] && xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click --repeat 2 --delay 80 1
    win=$(xdotool search --onlyvisible --name '^Brunavelo Version' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || { echo "the window did not show"; exit 1; }
}

# Whether the frozen program holds a file of the data folder open for writing.
saving() {
  local fd flags
  for fd in $(find "/proc/$pid/fd" -lname "$data/*" -printf '%f\n' 2>/dev/null); do
    flags=$(awk '/^flags:/ {print $2}' "/proc/$pid/fdinfo/$fd" 2>/dev/null) || continue
    [ -n "$flags" ] && [ $((8#$flags & 3)) -ne 0 ] && return 0
  done
  return 1
}

# SIGKILL, preferably in the middle of a save; sets hit when it was.
kill_while_saving() {
  hit=0
  for _ in $(seq 300); do
    kill -STOP "$pid" 2>/dev/null || return 0
    if saving; then hit=1; break; fi
    kill -CONT "$pid"
    sleep "0.00$((RANDOM % 10))"
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Clicks as fast as they come: "Guarda Config.".
click_loop() {
  while :; do
    xdotool mousemove --window "$win" 556 14 click --repeat 20 --delay 3 1 2>/dev/null || return 0
  done
}

# What the program writes: one clean run, left through SIGTERM ("Salir YA!!").
restore
start
show_window
xdotool mousemove --window "$win" 556 14 click 1
sleep 0.5
kill -TERM "$pid"
wait "$pid" || { echo "the clean run failed"; cat "$work/out.log"; exit 1; }
for f in brunavelo.dat brunavelo.ini cuentas.cfg; do
  cp "$data/$f" "$work/new/$f"
  if cmp -s "$work/new/$f" "$work/old/$f"; then echo "$f: the program wrote it unchanged"; exit 1; fi
done
# The accounts' security file is new beside them: none before, whole after.
cp "$data/cuentas-tls.cfg" "$work/new/cuentas-tls.cfg" || { echo "cuentas-tls.cfg: not written"; exit 1; }

passed=0 inflight=0 mid=0 hits=0
for round in $(seq "$rounds"); do
  restore
  start
  # One round in five is killed during start-up (which saves the task file),
  # the others while the clicks keep the settings saving.
  if [ $((RANDOM % 5)) -eq 0 ]; then
    sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
  else
    show_window
    click_loop & clicker=$!
    sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
  fi
  kill_while_saving
  wait "$pid" 2>/dev/null || true
  hits=$((hits + hit))
  if [ -n "${clicker:-}" ]; then kill "$clicker" 2>/dev/null || true; wait "$clicker" 2>/dev/null || true; clicker=""; fi
  ok=1
  for f in brunavelo.dat brunavelo.ini cuentas.cfg; do
    if cmp -s "$data/$f" "$work/old/$f"; then :
    elif cmp -s "$data/$f" "$work/new/$f"; then mid=$((mid + 1))
    else
      ok=0
      echo "round $round: $f is neither the old nor the new version ($(stat -c %s "$data/$f" 2>/dev/null || echo missing) bytes)"
    fi
  done
  if [ -e "$data/cuentas-tls.cfg" ] && ! cmp -s "$data/cuentas-tls.cfg" "$work/new/cuentas-tls.cfg"; then
    ok=0
    echo "round $round: cuentas-tls.cfg is neither missing nor the new version"
  fi
  # The instance lock stays too, by design: the next start finds it stale.
  left=$(find "$data" -maxdepth 1 -type f ! -name brunavelo.dat ! -name brunavelo.ini ! -name cuentas.cfg ! -name cuentas-tls.cfg ! -name brunavelo.lock | wc -l)
  inflight=$((inflight + left))
  [ "$ok" -eq 1 ] && passed=$((passed + 1))
done
echo "crash-safe saves: $passed of $rounds rounds whole; killed in the middle of a save $hits times;" \
     "files found new $mid times; temporary files of saves cut short: $inflight"
[ "$passed" -eq "$rounds" ]
