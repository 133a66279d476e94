# Sourced: starts a private X server with a tray host for this shell.
# Sets DISPLAY, XDG_RUNTIME_DIR; the caller's EXIT trap should kill jobs.
xsession_start() {
  local work="$1"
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
