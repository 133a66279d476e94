# Sourced by the tests of the real program's alarms: a work folder (removed,
# with whatever was started, at the end), the program's folders in it, an X
# display and a session bus of its own: the program registers its names there,
# never on the user's. Sets work, data (the program's data folder) and buspid.
work=$(mktemp -d)
buspid=""
cleanup() {
  kill -9 $(jobs -p) 2>/dev/null || true
  [ -n "$buspid" ] && kill "$buspid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
data="$XDG_DATA_HOME/brunavelo"
mkdir -p "$HOME" "$data"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession.sh"
xsession_start "$work"
{ read -r addr; read -r buspid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS="$addr"
