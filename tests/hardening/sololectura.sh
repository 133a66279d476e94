#!/usr/bin/env bash
# The real program started on a data folder it cannot write (read-only: a
# bind mount remounted read-only in a mount namespace of this script when run
# as root, whom rights do not stop; chmod 0555 otherwise), or, with "lleno",
# on a small file system that is full (root only). It starts all the
# same, on its own X display with a tray host and its own session bus: it
# says why it cannot save, reads its tasks and answers for them; a change is
# refused with the reason and the folder is left as it was. A second start
# on the same folder still finds the first one (the lock needs no file).
#   sololectura.sh BINARY [lleno]
set -euo pipefail
bin="$1"
modo="${2:-}"
if [ "$modo" = lleno ] && [ "$(id -u)" -ne 0 ]; then echo "SKIP: a full file system needs root"; exit 0; fi
if [ "$(id -u)" -eq 0 ] && [ -z "${SOLOLECTURA_DENTRO:-}" ]; then
  # Mounts made here reach nothing outside this script.
  exec env SOLOLECTURA_DENTRO=1 unshare -m --propagation private bash "$0" "$@"
fi
work=$(mktemp -d)
buspid=""
first=""
cleanup() {
  [ -n "$first" ] && kill -KILL "$first" 2>/dev/null || true
  kill $(jobs -p) 2>/dev/null || true
  [ -n "$buspid" ] && kill "$buspid" 2>/dev/null || true
  umount "$work/data/brunavelo" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; [ -f "$work/out1.log" ] && cat "$work/out1.log"; exit 1; }
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
data="$XDG_DATA_HOME/brunavelo"
mkdir -p "$HOME" "$data"
dat="$data/brunavelo.dat"
[ "$modo" = lleno ] && mount -t tmpfs -o size=64k,mode=0755 tmpfs "$data"
printf 'Cita con el dentista\r\n24/12/26\r\n18:30\r\nX\r\n \r\nE\r\n------------------------\r\n' > "$dat"

if [ "$modo" = lleno ]; then
  dd if=/dev/zero of="$data/relleno" bs=4k >/dev/null 2>&1 || true
  # Not a byte more fits.
  printf x >> "$data/relleno" 2>/dev/null && fail "the file system is not full"
elif [ "$(id -u)" -eq 0 ]; then
  mount --bind "$data" "$data"
  mount -o remount,bind,ro "$data"
else
  chmod 0555 "$data"
fi
[ "$modo" = lleno ] || { touch "$data/prueba" 2>/dev/null && fail "the data folder can still be written"; }
# What is there: each file's bytes, and (read-only) the whole listing.
files=$(cd "$data" && ls)
state() {
  (cd "$data" && sha256sum $files)
  [ "$modo" = lleno ] || (cd "$data" && ls -la --time-style=full-iso)
}
before=$(state)

. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"
{ read -r addr; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS="$addr"
on_bus() { gdbus introspect --session --dest org.brunavelo.Brunavelo --object-path /org/brunavelo/Brunavelo >/dev/null 2>&1; }

"$bin" >"$work/out1.log" 2>&1 &
first=$!
for _ in $(seq 300); do on_bus && break; kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null || fail "the program did not start on a folder it cannot write"
on_bus || fail "the program did not join the session bus"
grep -q "no podré guardar ningún cambio" "$work/out1.log" || fail "it does not say that it cannot save"
echo "ok: it starts on a folder it cannot write and says it cannot save"

# Its tasks, read.
[ "$("$bin" --tareas 24/12/26)" = "Cita con el dentista a las 18:30" ] || fail "--tareas: $("$bin" --tareas 24/12/26)"
echo "ok: it reads its tasks"

# A change is refused with the reason; nothing was written.
set +e; "$bin" --tarea "Comprar pan" --fecha 25/12/26 >"$work/out" 2>"$work/err"; rc=$?; set -e
[ "$rc" -ne 0 ] || fail "a task was taken that cannot be saved: $(cat "$work/out")"
grep -q "$data" "$work/err" || fail "the refusal does not name the folder: $(cat "$work/err")"
echo "ok: a change is refused: $(head -c 300 "$work/err")"

# Why, in the program's words whatever the locale: the system's and Qt's
# are English under C (and Qt's for some errors under any).
case "$modo:$(id -u)" in
  lleno:*) razon="no queda espacio en el disco" ;;
  *:0) razon="el disco es de solo lectura" ;;
  *) razon="no tienes permiso" ;;
esac
grep -qF "($razon)" "$work/out1.log" || fail "the start does not say why it cannot save: $(cat "$work/out1.log")"
grep -qF "$razon" "$work/err" || fail "the refusal does not say why: $(cat "$work/err")"
ingles='Read-only file system|No space left on device|Permission denied|Disk quota exceeded|not writable|refers to a directory|Unknown error|No such file'
if grep -Eiq "$ingles" "$work/out1.log" "$work/err"; then
  fail "an English reason reaches the user: $(grep -Eih "$ingles" "$work/out1.log" "$work/err" | head -3)"
fi
echo "ok: it says why in Spanish ($razon)"

# One program per folder still.
"$bin" >"$work/out2.log" 2>&1 && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "the second start ended with $rc: $(cat "$work/out2.log")"
kill -0 "$first" 2>/dev/null || fail "the first program ended"
n=0
for p in $(pgrep -x brunavelo 2>/dev/null); do
  tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "XDG_DATA_HOME=$XDG_DATA_HOME" && n=$((n + 1))
done
[ "$n" -eq 1 ] || fail "$n programs on one folder"
echo "ok: a second start finds the first one"

kill -TERM "$first"
for _ in $(seq 200); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "it did not end on SIGTERM"
wait "$first" && rc=0 || rc=$?
first=""
[ "$rc" -eq 0 ] || fail "it ended with $rc"
after=$(state)
[ "$before" = "$after" ] || fail "the folder changed: $(diff <(echo "$before") <(echo "$after"))"
# Nothing new either: not even an empty file (the mail accounts' once was).
if [ "$modo" = lleno ]; then
  for f in "$data"/*; do
    grep -qxF "$(basename "$f")" <<<"$files" || fail "$(basename "$f") was made on a full disk"
  done
fi
echo "ok: it ends and leaves the folder as it was"
