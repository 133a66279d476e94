#!/usr/bin/env bash
# The character and its balloon on the screen under Wayland, against the
# same pictures under X ($1, tst_repintado): first an X server with a
# compositor writes the reference, then weston (drawing its screen, so that
# it can be looked at) with XWayland and without it compares with it.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
# No session bus: nothing here may reach the user's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
. "$(dirname "$0")/../../scripts/xsession.sh"

xsession_start "$work" sin-bandeja
xcompmgr >/dev/null 2>&1 &
compositor=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; \
  xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
sleep 0.5  # the compositing manager has taken the screen
REPINTADO_REFERENCIA="$work/x.png" "$bin"
kill "$compositor"

# A black screen without a panel, as under X; the screenshot protocol on.
cat >"$work/weston.ini" <<INI
[shell]
background-color=0xff000000
panel-position=none
locking=false
INI
export WESTON_ARGS="--use-pixman --debug --config=$work/weston.ini"
for mode in xwayland wayland; do
  if [ "$mode" = xwayland ]; then wsession_start "$work" xwayland; else wsession_start "$work"; fi
  echo "== $mode"
  REPINTADO_COMPARAR="$work/x.png" "$bin"
  kill "$wsession_pid"
  wait "$wsession_pid" 2>/dev/null || true
done
