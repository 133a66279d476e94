#!/usr/bin/env bash
# The real program and its web engine: until the report is opened no web
# engine, no PDF reader, no iCalendar library and no GL driver is mapped into the process; opening it (tray menu
# "&Programa", then the "&Imprimir" button) loads the web module, still
# without a GL driver. Checked in the build tree, in an installed copy, and
# with the web module missing (the program starts and the report opens).
#   program.sh BUILD_DIR
set -euo pipefail
build="$1"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home"
# No session bus: the program must never join the user's.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/nobus"
mkdir -p "$HOME"
. "$(dirname "$0")/../../scripts/xsession.sh"
xsession_start "$work"

fail() { echo "FAIL: $*"; [ -f "$work/out.log" ] && tail -20 "$work/out.log"; exit 1; }

# What of the web engine, the PDF reader, libical and a GL driver the process has mapped, one per line.
heavy() {
  grep -oE '/[^ ]*(libQt6WebEngine[A-Za-z]*|libQt6Quick[A-Za-z]*|libQt6Pdf|libical|libbrunavelo-(web|pdf|ical)\.so|mesa|_dri|libglapi|libgallium|libLLVM)[^ ]*' \
    "/proc/$1/maps" 2>/dev/null | sort -u || true
}
gl() { heavy "$1" | grep -E 'mesa|_dri|libglapi|libgallium|libLLVM' || true; }

# run NAME BINARY EXPECT_ENGINE(yes|no)
run() {
  local name="$1" bin="$2" engine="$3" pid icon report
  export XDG_DATA_HOME="$work/data-$name"
  "$bin" >"$work/out.log" 2>&1 &
  pid=$!
  icon=""
  for _ in $(seq 300); do
    icon=$(tray_icon_of)
    [ -n "$icon" ] && break
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended before showing its icon"
    sleep 0.1
  done
  [ -n "$icon" ] || fail "$name: no tray icon"
  # The icon is up: nothing heavy yet.
  local before; before=$(heavy "$pid")
  [ -z "$before" ] || fail "$name: mapped before the report: $before"

  # The main window from the tray menu, then its "&Imprimir".
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 0.5
  xdotool key p
  local main=""
  for _ in $(seq 100); do
    main=$(xdotool search --onlyvisible --name '^Brunavelo' 2>/dev/null | head -1 || true)
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || fail "$name: the main window did not show"
  # The window answered the menu: start-up is over, still nothing heavy.
  before=$(heavy "$pid")
  [ -z "$before" ] || fail "$name: mapped before the report: $before"
  report=""
  for _ in $(seq 20); do
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool key alt+i
    for _ in $(seq 30); do
      report=$(xdotool search --onlyvisible --name '^Report$' 2>/dev/null | head -1 || true)
      [ -n "$report" ] && break 2
      sleep 0.1
    done
  done
  [ -n "$report" ] || fail "$name: the report window did not open"
  if [ "$engine" = yes ]; then
    for _ in $(seq 300); do
      heavy "$pid" | grep -q libQt6WebEngineCore && break
      sleep 0.1
    done
    heavy "$pid" | grep -q libQt6WebEngineCore || fail "$name: the report did not load the web engine"
    # The page's helper process runs, and the page is there.
    for _ in $(seq 300); do
      pgrep -P "$pid" -f QtWebEngineProcess >/dev/null && break
      sleep 0.1
    done
    pgrep -P "$pid" -f QtWebEngineProcess >/dev/null || fail "$name: no page process"
  else
    sleep 1
    heavy "$pid" | grep -q libQt6WebEngine && fail "$name: the web engine was loaded"
  fi
  local driver; driver=$(gl "$pid")
  [ -z "$driver" ] || fail "$name: a GL driver is mapped: $driver"
  kill -0 "$pid" 2>/dev/null || fail "$name: the program ended"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "PASS: $name"
}

run build "$build/brunavelo" yes

# Installed: the web module under lib/brunavelo, found from bin/.
cmake --install "$build" --prefix "$work/inst" >/dev/null
[ -f "$work/inst/lib/brunavelo/libbrunavelo-web.so" ] || fail "the web module is not installed under lib/brunavelo"
[ ! -e "$work/inst/bin/libbrunavelo-web.so" ] || fail "the web module is installed beside the binary"
run installed "$work/inst/bin/brunavelo" yes

# No web module: the program starts and the report still opens.
rm "$work/inst/lib/brunavelo/libbrunavelo-web.so"
run "without web module" "$work/inst/bin/brunavelo" no
echo "program: 3 passed, 0 failed"
