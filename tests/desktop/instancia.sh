#!/usr/bin/env bash
# The real program, one per data folder, on its own X display with a tray host
# and its own session bus (never the user's): --help and --version start
# nothing; a second start shows the first one's window and ends; the D-Bus
# interface and the command line add and list tasks and refuse bad ones
# without writing; two starts at once leave one; a lock left by a killed
# program is taken over; without a session bus the lock still holds.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
buspid=""
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  for p in $(ours); do kill -KILL "$p" 2>/dev/null || true; done
  [ -n "$buspid" ] && kill "$buspid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$HOME"
dat="$XDG_DATA_HOME/brunavelo/brunavelo.dat"
name='^Brunavelo Version 1\.4H Quilmo Ardenvol$'
passed=0
ok() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; [ -f "$work/out1.log" ] && cat "$work/out1.log"; exit 1; }

# The programs running on this data folder (other tests may run their own).
ours() {
  for p in $(pgrep -x brunavelo 2>/dev/null); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_DATA_HOME=$XDG_DATA_HOME" && echo "$p"
  done || true
}
count() { ours | wc -l; }

# --help and --version: no display, no bus, nothing made in the data folder.
out=$(env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus" "$bin" --help) || fail "--help exit code"
grep -q -- "--tarea" <<<"$out" || fail "--help text: $out"
[ "$(env -u DISPLAY "$bin" --version)" = "brunavelo 1.4H" ] || fail "--version"
set +e; env -u DISPLAY "$bin" --volar >/dev/null 2>"$work/err"; rc=$?; set -e
[ "$rc" -eq 2 ] && grep -q volar "$work/err" || fail "an unknown option: exit $rc"
# A repeated option is an error naming it, not the last one kept.
set +e; env -u DISPLAY "$bin" --tarea A --tarea B >"$work/out" 2>"$work/err"; rc=$?; set -e
[ "$rc" -eq 2 ] && grep -q -- "--tarea" "$work/err" && [ ! -s "$work/out" ] \
  || fail "a repeated --tarea: exit $rc, $(cat "$work/out" "$work/err")"
# --entender reads the sentence itself: the moment given is now.
out=$(env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus" "$bin" --entender \
  "el viernes a las 17:30 dentista, avisame 15 minutos antes" --fecha-de-hoy 15/10/2025 --hora-de-ahora 10:00) \
  || fail "--entender exit code"
[ "$out" = $'Dentista\t17/10/2025\t17:30\t15\t' ] || fail "--entender said: $out"
set +e; env -u DISPLAY "$bin" --entender "el viernes 18 dentista" --fecha-de-hoy 15/10/2025 >"$work/out" 2>"$work/err"; rc=$?; set -e
[ "$rc" -eq 1 ] && [ ! -s "$work/out" ] && grep -q "no viernes" "$work/err" || fail "--entender that asks: exit $rc"
[ ! -e "$XDG_DATA_HOME" ] || fail "--help, --version or --entender touched the data folder"
ok "--help, --version, --entender and bad command lines start nothing"

. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"
command -v dbus-daemon >/dev/null || fail "dbus-daemon missing (package dbus)"
command -v gdbus >/dev/null || fail "gdbus missing (package libglib2.0-bin)"
{ read -r addr; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS="$addr"

call() { gdbus call --session --dest org.brunavelo.Brunavelo --object-path /org/brunavelo/Brunavelo \
           --method "org.brunavelo.Brunavelo.$1" "${@:2}"; }
on_bus() { gdbus introspect --session --dest org.brunavelo.Brunavelo --object-path /org/brunavelo/Brunavelo >/dev/null 2>&1; }
wait_bus() { for _ in $(seq 300); do on_bus && return 0; sleep 0.1; done; return 1; }
shown() { xdotool search --onlyvisible --name "$name" >/dev/null 2>&1; }
wait_shown() { for _ in $(seq 100); do shown && return 0; sleep 0.1; done; return 1; }
# Waits up to 20 s for a process to end; its exit code in rc.
ended() {
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && return 1
  wait "$1" && rc=0 || rc=$?
  return 0
}

mkdir -p "$XDG_DATA_HOME/brunavelo"
printf 'Ya estaba\r\n01/12/26\r\n09:00\r\n \r\n \r\nE\r\n------------------------\r\n' > "$dat"

# First start: in the tray, on the bus.
"$bin" >"$work/out1.log" 2>&1 &
first=$!
wait_bus || fail "the program did not join the session bus"
shown && fail "the window is shown at start"
sum=$(sha256sum "$dat")

# Second start: the first one's window comes up, the second ends with 0.
"$bin" >"$work/out2.log" 2>&1 &
second=$!
ended "$second" || fail "the second start is still running"
[ "$rc" -eq 0 ] || { cat "$work/out2.log"; fail "the second start ended with $rc"; }
wait_shown || fail "the first one's window was not shown"
kill -0 "$first" || fail "the first program ended"
[ "$(count)" -eq 1 ] || fail "$(count) programs on one data folder"
[ "$(sha256sum "$dat")" = "$sum" ] || fail "the second start changed the task file"
ok "a second start shows the first one's window and ends"

# The interface, as gdbus sees it.
gdbus introspect --session --dest org.brunavelo.Brunavelo --object-path /org/brunavelo/Brunavelo --xml > "$work/intro.xml"
for m in Mostrar Hablar NuevaTarea NuevaTareaDicha TareasDelDia ComprobarCorreo; do
  grep -q "<method name=\"$m\"" "$work/intro.xml" || fail "no method $m in the introspection"
done
ok "introspectable"

# Add a task, then list its day; the file holds it.
[ "$(call NuevaTarea 'Comprar pan' '24/12/26' '18:30' true 'S')" = "('24/12/26',)" ] || fail "NuevaTarea's answer"
grep -q $'^Comprar pan\r$' "$dat" || fail "the task is not in the file"
[ "$(call TareasDelDia '24/12/26')" = "(['Comprar pan a las 18:30'],)" ] || fail "TareasDelDia: $(call TareasDelDia '24/12/26')"
ok "NuevaTarea then TareasDelDia"

# --sincronizar from a second start: the call answers at once, the second
# start waits for the Sincronizado signal and says how it ended (here a
# server that does not answer: exit 1, the reason on standard error).
grep -q '<signal name="Sincronizado"' "$work/intro.xml" || fail "no signal Sincronizado in the introspection"
"$bin" --sincronizar >"$work/sync.out" 2>"$work/sync.err" && rc=0 || rc=$?
[ "$rc" -eq 1 ] && grep -q "No hay servidor de calendario configurado" "$work/sync.err" \
  || fail "--sincronizar without settings: exit $rc, $(cat "$work/sync.err")"
printf '[Sincronizar]\r\nServidor=http://127.0.0.1:9/\r\nCalendario=http://127.0.0.1:9/ana/agenda/\r\nIntervalo=0\r\n' \
  > "$XDG_DATA_HOME/brunavelo/sincronizar.cfg"
"$bin" --sincronizar >"$work/sync.out" 2>"$work/sync.err" && rc=0 || rc=$?
[ "$rc" -eq 1 ] && grep -q "No se puede conectar con el servidor 127.0.0.1" "$work/sync.err" \
  || fail "--sincronizar with a server away: exit $rc, $(cat "$work/sync.err")"
ok "--sincronizar waits for the end of the sync"

# A malformed date is refused with a D-Bus error; nothing is written.
sum=$(sha256sum "$dat")
set +e; call NuevaTarea 'Mal' '2026-12-24' '' false 'E' >/dev/null 2>"$work/err"; rc=$?; set -e
[ "$rc" -ne 0 ] || fail "a malformed date was accepted"
grep -q "org.freedesktop.DBus.Error.InvalidArgs" "$work/err" || fail "not InvalidArgs: $(cat "$work/err")"
# gdbus writes the message in the locale's charset ("v?lida" under C).
grep -q "Fecha no v.\{1,2\}lida" "$work/err" || fail "no message: $(cat "$work/err")"
[ "$(sha256sum "$dat")" = "$sum" ] || fail "a refused task changed the file"
ok "a malformed date is refused"

# The same through the command line of a second start.
out=$("$bin" --tarea "Llamar a Ana" --fecha 25/12/26 --hora 10:00 --avisar --periodicidad A) || fail "--tarea exit code"
[ "$out" = "Tarea guardada para el 25/12/26" ] || fail "--tarea said: $out"
[ "$("$bin" --tareas 25/12/26)" = "Llamar a Ana a las 10:00" ] || fail "--tareas"
sum=$(sha256sum "$dat")
set +e; "$bin" --tarea "Mal" --fecha 31/02/26 >/dev/null 2>"$work/err"; rc=$?; set -e
[ "$rc" -eq 1 ] && grep -q "Fecha no válida" "$work/err" || fail "--tarea with a bad date: exit $rc, $(cat "$work/err")"
[ "$(sha256sum "$dat")" = "$sum" ] || fail "a refused --tarea changed the file"
[ "$(count)" -eq 1 ] || fail "the command line left a program running"
ok "--tarea and --tareas go to the running program"

# A task told in one sentence: over D-Bus and from a second start; a question adds nothing.
out=$(call NuevaTareaDicha 'el 24 de diciembre de 2030 a las 20 cena, avisame una hora antes') || fail "NuevaTareaDicha"
[ "$out" = "('Vale: martes 24 de diciembre de 2030 a las 20:00, cena; te aviso una hora antes',)" ] \
  || fail "NuevaTareaDicha said: $out"
grep -q $'^Cena\r$' "$dat" && grep -q $'^24/12/30\r$' "$dat" || fail "the sentence's task is not in the file"
grep -q "antelacion=60" "$XDG_DATA_HOME/brunavelo/brunavelo.detalles" || fail "its alarm ahead is not kept"
out=$("$bin" --nueva "el 3 de marzo de 2031 revisar el coche") || fail "--nueva exit code"
[ "$out" = "Vale: lunes 3 de marzo de 2031, revisar el coche" ] || fail "--nueva said: $out"
grep -q $'^Revisar el coche\r$' "$dat" || fail "--nueva's task is not in the file"
sum=$(sha256sum "$dat")
set +e; "$bin" --nueva "ayer comprar pan" >"$work/out" 2>"$work/err"; rc=$?; set -e
[ "$rc" -eq 1 ] && grep -q "Ayer ya ha pasado" "$work/err" || fail "--nueva that asks: exit $rc, $(cat "$work/err")"
set +e; call NuevaTareaDicha 'ayer comprar pan' >/dev/null 2>"$work/err"; rc=$?; set -e
[ "$rc" -ne 0 ] && grep -q "org.freedesktop.DBus.Error.InvalidArgs" "$work/err" || fail "NuevaTareaDicha that asks"
[ "$(sha256sum "$dat")" = "$sum" ] || fail "a sentence asked about changed the file"
ok "NuevaTareaDicha and --nueva add a task told in one sentence"

# Two starts at once: one program stays, the other shows its window and ends.
kill -TERM "$first"
ended "$first" || fail "SIGTERM did not end the program"
xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 && fail "a window outlived its program"
sum=$(sha256sum "$dat")
"$bin" >"$work/a.log" 2>&1 &
a=$!
"$bin" >"$work/b.log" 2>&1 &
b=$!
wait_bus || fail "neither joined the bus"
for _ in $(seq 200); do [ "$(count)" -eq 1 ] && break; sleep 0.1; done
[ "$(count)" -eq 1 ] || fail "$(count) programs after two starts at once"
if kill -0 "$a" 2>/dev/null; then ended "$b" && loser=$rc; survivor=$a; else ended "$a" && loser=$rc; survivor=$b; fi
[ "$loser" -eq 0 ] || fail "the second of two starts ended with $loser"
wait_shown || fail "the survivor's window was not shown"
[ "$(sha256sum "$dat")" = "$sum" ] || fail "two starts changed the task file"
ok "two starts at once leave one"

# Killed: its lock stays behind and the next start takes it over. A first
# start does what its command line asks once it is up.
kill -KILL "$survivor"
wait "$survivor" 2>/dev/null || true
[ -e "$XDG_DATA_HOME/brunavelo/brunavelo.lock" ] || fail "no lock file left by a killed program"
xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 && fail "a window outlived its program"
"$bin" --tarea "Tras el cierre" --fecha 27/12/26 --mostrar >"$work/out1.log" 2>&1 &
first=$!
wait_bus || fail "a lock left by a killed program blocked the start"
wait_shown || fail "--mostrar on a first start did not show the window"
for _ in $(seq 50); do grep -q $'^Tras el cierre\r$' "$dat" && break; sleep 0.1; done
for t in "Ya estaba" "Comprar pan" "Llamar a Ana" "Tras el cierre"; do
  grep -q "^$t"$'\r$' "$dat" || fail "the task file lacks $t"
done
grep -q "Tarea guardada para el 27/12/26" "$work/out1.log" || fail "the first start did not say it saved the task"
kill -TERM "$first"
ended "$first" || fail "SIGTERM did not end the program"
ok "a killed program's lock is taken over; a first start does its command line"

# A folder this start may not write in (root without the power to override
# file rights, as an ordinary user is): the lock is the folder's own, so the
# program runs all the same, says that it cannot save, and its command
# line's task is refused, not said to be saved.
nocaps() { setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search "$@"; }
folder="$XDG_DATA_HOME/brunavelo"
rm -f "$folder/brunavelo.lock"
chmod 0555 "$folder"
nocaps "$bin" --tarea "Sin candado" --fecha 28/12/26 >"$work/out1.log" 2>&1 &
sub=$!
wait_bus || { chmod 0755 "$folder"; fail "a start on a folder it cannot write did not join the bus"; }
# The program itself (nocaps, a function, runs it in a subshell).
lone=$(ours)
for _ in $(seq 100); do grep -q "Sin candado\|no podré guardar" "$work/out1.log" && break; sleep 0.1; done
grep -q "no podré guardar" "$work/out1.log" || { chmod 0755 "$folder"; fail "it does not say it cannot save: $(cat "$work/out1.log")"; }
grep -q "Tarea guardada" "$work/out1.log" && { chmod 0755 "$folder"; fail "a start that cannot write said it saved the task"; }
[ "$(count)" -eq 1 ] || { chmod 0755 "$folder"; fail "$(count) programs on a folder it cannot write"; }
kill -TERM "$lone"
for _ in $(seq 200); do kill -0 "$lone" 2>/dev/null || break; sleep 0.1; done
kill -0 "$lone" 2>/dev/null && { chmod 0755 "$folder"; fail "SIGTERM did not end the program"; }
wait "$sub" || fail "the program on a folder it cannot write ended with $?"
chmod 0755 "$folder"
grep -q "Sin candado" "$dat" && fail "a start that cannot write wrote its task"
# With one running (its lock gone from under it), the command goes to it.
chmod 0755 "$folder"
"$bin" >"$work/out1.log" 2>&1 &
first=$!
wait_bus || fail "the program did not join the session bus"
rm -f "$folder/brunavelo.lock"
chmod 0555 "$folder"
out=$(nocaps "$bin" --tarea "Por el bus" --fecha 28/12/26 2>"$work/err") || { chmod 0755 "$folder"; fail "handing over without a lock: $(cat "$work/err")"; }
chmod 0755 "$folder"
[ "$out" = "Tarea guardada para el 28/12/26" ] || fail "handing over without a lock said: $out $(cat "$work/err")"
grep -q $'^Por el bus\r$' "$dat" || fail "the task handed over is not in the file"
grep -q "Sin candado" "$dat" && fail "the start that ended wrote its task"
[ "$(count)" -eq 1 ] || fail "$(count) programs on one data folder"
kill -TERM "$first"
ended "$first" || fail "SIGTERM did not end the program"
ok "on a folder it cannot write a start runs, saying so, or hands its command to the running program"

# Without a session bus the lock still keeps one program.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
"$bin" >"$work/out1.log" 2>&1 &
first=$!
for _ in $(seq 100); do [ -e "$XDG_DATA_HOME/brunavelo/brunavelo.lock" ] && break; sleep 0.1; done
sleep 1
"$bin" >"$work/out2.log" 2>&1 &
second=$!
ended "$second" || fail "without a bus the second start kept running"
[ "$rc" -eq 0 ] || fail "without a bus the second start ended with $rc"
grep -q "ya está en marcha" "$work/out2.log" || fail "no message: $(cat "$work/out2.log")"
kill -0 "$first" || fail "the first program ended"
[ "$(count)" -eq 1 ] || fail "$(count) programs without a bus"
kill -TERM "$first"
ended "$first" || fail "SIGTERM did not end the program"
ok "without a session bus the lock holds"

echo "instancia: $passed passed, 0 failed"
