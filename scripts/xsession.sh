# Sourced: starts a private X server with a tray host for this shell, or a
# headless Wayland compositor (wsession_start, below).
# Sets DISPLAY, XDG_RUNTIME_DIR; the caller's EXIT trap should kill jobs.
# With "sin-bandeja" as $2, no tray host.
xsession_start() {
  local work="$1" bandeja="${2:-}"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM DISPLAY
  # A display number drawn from a wide range, so that tests started together
  # rarely try the same one, and one just freed (whose server may still be
  # removing its socket) is not taken again at once. The display is ours
  # once it answers and its lock names our server. Without -noreset the
  # server resets when its last client leaves (that first check is one), and
  # refuses whoever connects meanwhile: the tray host, now and then.
  local n="" pid="" _i
  for _ in $(seq 20); do
    n=$((200 + RANDOM % 9000))
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    for _i in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 \
         && [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
        export DISPLAY=":$n"
        break 2
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  [ "${DISPLAY:-}" = ":$n" ] || { echo "no X server could be started"; return 1; }
  [ "$bandeja" = sin-bandeja ] && return 0
  xtray_start
}

# A classic tray host on $DISPLAY.
xtray_start() {
  trayer --edge bottom --align right --widthtype pixel --width 200 \
         --heighttype pixel --height 32 >/dev/null 2>&1 &
  # The tray host is up once its panel window exists (an icon shown before
  # that docks when it comes anyway).
  for _ in $(seq 100); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
}

# The program's tray icon: a small visible window of its class (the character
# and the main window are not that small). Prints its id, or nothing.
tray_icon_of() {
  xdotool search --onlyvisible --class brunavelo 2>/dev/null | while read -r w; do
    g=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')
    case "$g" in [1-3][0-9]x[1-3][0-9]) echo "$w"; break;; esac
  done || true
}

# Waits up to 30 s for the tray icon of the program whose process is $1,
# while it runs; prints the icon's id, or nothing.
tray_icon_wait() {
  local _ icon
  for _ in $(seq 300); do
    icon=$(tray_icon_of)
    [ -n "$icon" ] && { echo "$icon"; return 0; }
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Waits up to $2 tenths of a second for a visible window whose name matches
# the pattern $1, while the process $3 (when given) runs; prints its id, or
# nothing.
window_named() {
  local _ w
  for _ in $(seq "$2"); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    [ -z "${3:-}" ] || kill -0 "$3" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Sends SIGTERM to $1, a job of this shell, and waits up to 20 s for it to
# end; sets ended_rc to its exit code, or to "running".
terminate() {
  local _
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then ended_rc=running; return 0; fi
  wait "$1" && ended_rc=0 || ended_rc=$?
}

# Sourced too: starts a headless Wayland compositor (weston) for this shell,
# with XWayland when $2 is "xwayland". Sets WAYLAND_DISPLAY, XDG_RUNTIME_DIR
# and, with XWayland, DISPLAY (weston starts the X server for the first X
# client), and wsession_pid. No tray host. The caller's EXIT trap should kill jobs.
# WESTON_ARGS adds options of weston's own (a renderer, a configuration).
wsession_start() {
  local work="$1" xw="${2:-}"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
  # weston puts XWayland's socket there and does not make the folder.
  if [ "$xw" = xwayland ] && [ ! -d /tmp/.X11-unix ]; then
    mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  fi
  local sock="wayland-brunavelo-$$-$RANDOM" log="$work/weston.log"
  local args=(--backend=headless-backend.so --width=1280 --height=1024 --idle-time=0
              --socket="$sock" --log="$log")
  [ "$xw" = xwayland ] && args+=(--xwayland)
  local extra=()
  [ -n "${WESTON_ARGS:-}" ] && read -ra extra <<<"$WESTON_ARGS"
  weston "${args[@]}" "${extra[@]}" >/dev/null 2>&1 &
  local pid=$! n=""
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || { echo "weston ended:"; cat "$log"; return 1; }
    if [ -S "$XDG_RUNTIME_DIR/$sock" ]; then
      [ "$xw" = xwayland ] || break
      n=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | tail -1)
      [ -n "$n" ] && break
    fi
    sleep 0.05
  done
  [ -S "$XDG_RUNTIME_DIR/$sock" ] || { echo "weston did not start:"; cat "$log"; return 1; }
  export WAYLAND_DISPLAY="$sock"
  wsession_pid=$pid
  if [ "$xw" = xwayland ]; then
    [ -n "$n" ] || { echo "weston started no XWayland:"; cat "$log"; return 1; }
    export DISPLAY="$n"
  fi
}
