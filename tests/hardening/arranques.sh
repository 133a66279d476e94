#!/usr/bin/env bash
# The real program started many times on its own X display while its tray
# host is killed and started again around the moment the icon is shown: the
# tray drops the icon's window and takes in a new one while the program waits
# for the icon to be drawn. No start may die; each must still be running
# when asked to end, and end with 0.
#   arranques.sh BINARY [STARTS]
set -euo pipefail
bin="$1"
starts="${2:-30}"
work=$(mktemp -d)
buspid=""
mine=()
cleanup() {
  for p in "${mine[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  kill $(jobs -p) 2>/dev/null || true
  [ -n "$buspid" ] && kill "$buspid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$HOME"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work" sin-bandeja
{ read -r addr; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS="$addr"

tray=""
tray_restart() {
  [ -n "$tray" ] && { kill -KILL "$tray" 2>/dev/null || true; wait "$tray" 2>/dev/null || true; }
  trayer --edge bottom --align right --widthtype pixel --width 200 \
         --heighttype pixel --height 32 >/dev/null 2>&1 &
  tray=$!
}
tray_restart
for _ in $(seq 100); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.05; done

# Each start on a data folder of its own, so that starts overlap: the one
# before is still ending while the next one starts.
died=0
pids=()
for i in $(seq "$starts"); do
  export XDG_DATA_HOME="$work/data$i"
  "$bin" >"$work/out$i.log" 2>&1 &
  pids[i]=$!
  mine+=("$!")
  # The tray goes and comes back once or twice while the icon is shown.
  sleep "0.$(printf '%02d' $((RANDOM % 25 + 2)))"
  tray_restart
  if ((RANDOM % 2)); then sleep "0.0$((RANDOM % 9 + 1))"; tray_restart; fi
  sleep 0.3
  if ! kill -0 "${pids[i]}" 2>/dev/null; then
    wait "${pids[i]}" && rc=0 || rc=$?
    echo "start $i died early (exit $rc):"; tail -5 "$work/out$i.log"
    died=$((died + 1))
    pids[i]=""
    continue
  fi
  kill -TERM "${pids[i]}"
done
for i in $(seq "$starts"); do
  p="${pids[i]:-}"
  [ -n "$p" ] || continue
  for _ in $(seq 200); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$p" 2>/dev/null; then
    echo "start $i did not end within 20 s of SIGTERM"; died=$((died + 1)); continue
  fi
  wait "$p" && rc=0 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "start $i ended with $rc:"; tail -5 "$work/out$i.log"
    died=$((died + 1))
  fi
done
echo "$died of $starts starts died"
[ "$died" -eq 0 ]
