# Sourced by scripts/test, scripts/screenshots and the desktop benchmarks: a private X
# server for the desktop program, with a small window manager and a notification-area
# host, as a desktop session would have.
#
#   start_x_display FOLDER   starts Xvfb on the first free display (Xvfb picks it and
#                            reports it through -displayfd), openbox and trayer, logs into
#                            FOLDER, exports DISPLAY; returns 1 when the X server did not
#                            start. The window manager and the tray host are waited for, and
#                            a warning is printed when one of them is missing.
#   stop_x_display           stops all three (only the processes it started).

x_display_pids=()

start_x_display() {
  local folder=$1 display_file number
  display_file="$folder/x-display"
  : >"$display_file"
  # A WAYLAND_DISPLAY left from the caller's session would send Qt there instead.
  unset WAYLAND_DISPLAY
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac 3>"$display_file" \
    >"$folder/xvfb.log" 2>&1 &
  x_display_pids+=($!)
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  number=$(tr -dc '0-9' <"$display_file")
  if [ -z "$number" ]; then
    echo "x_display: Xvfb did not start (see $folder/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=":$number"
  openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  x_display_pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    echo "x_display: the window manager (openbox) did not start" >&2
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    >"$folder/trayer.log" 2>&1 &
  x_display_pids+=($!)
  for _ in $(seq 100); do xdotool search --classname trayer >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool search --classname trayer >/dev/null 2>&1 ||
    echo "x_display: the notification-area host (trayer) did not start" >&2
  return 0
}

stop_x_display() {
  local i
  # Clients first, the server last.
  for ((i = ${#x_display_pids[@]} - 1; i >= 0; i--)); do
    kill "${x_display_pids[i]}" 2>/dev/null || true
    wait "${x_display_pids[i]}" 2>/dev/null || true
  done
  x_display_pids=()
}
