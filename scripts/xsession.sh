# Sourced: starts a private X server with a tray host for this shell.
# Sets DISPLAY, XDG_RUNTIME_DIR; the caller's EXIT trap should kill jobs.
xsession_start() {
  local work="$1"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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
