# Sourced by the scripts that show the program's window without a desktop: a virtual X
# display with a window manager, the processes they start, and the window's place on screen.
#
#   started_pid PID          remember a process started in the background
#   stop_started             end them, the last started first, and wait for them
#   start_desktop SIZE DIR   Xvfb on a display it picks itself (SIZE like 1280x800x24) with
#                            openbox; exports DISPLAY; logs to DIR/xvfb.log, DIR/openbox.log
#   frame_geometry WINDOW    the window with its frame as WxH+X+Y, for a screenshot's crop
#   wait_painted WINDOW      waits until the window shows more than one colour and two looks
#                            in a row agree
#
# The functions return 1 with a message on standard error when something does not start.

started_pids=()

started_pid() { started_pids+=("$1"); }

stop_started() {
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do kill "${started_pids[i]}" 2>/dev/null || true; done
  for i in "${started_pids[@]}"; do wait "$i" 2>/dev/null || true; done
  started_pids=()
}

start_desktop() {
  local size=$1 log_dir=$2 number="" fd
  # Xvfb writes its display number to a pipe: an anonymous one, opened for reading and writing.
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "$size" -nolisten tcp -noreset >"$log_dir/xvfb.log" 2>&1 &
  started_pid $!
  for _ in $(seq 200); do
    read -r -t 0.1 -u "$fd" number || true
    [ -n "$number" ] && break
  done
  exec {fd}<&-
  if [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$log_dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  openbox >"$log_dir/openbox.log" 2>&1 &
  local wm=$!
  started_pid "$wm"
  # A window mapped while the window manager is still starting can be left unmanaged.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY:" >&2
  cat "$log_dir/openbox.log" >&2
  return 1
}

frame_geometry() {
  local window=$1 x y width height left right top bottom
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  read -r x y width height < <(xwininfo -id "$window" | awk -F: '
    /Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
    /^ *Width/ {w = $2} /^ *Height/ {h = $2} END {print x, y, w, h}')
  [ -n "$left" ] && [ -n "$width" ] || { echo "no geometry for window $window" >&2; return 1; }
  echo "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))"
}

wait_painted() {
  local window=$1 previous="" current colours shot
  shot=$(mktemp --suffix=.ppm)
  for _ in $(seq 100); do
    if import -window "$window" "ppm:$shot" 2>/dev/null; then
      current=$(md5sum <"$shot")
      colours=$(identify -format '%k' "$shot")
      if [ "$colours" -gt 1 ] && [ "$current" = "$previous" ]; then
        rm -f "$shot"
        return 0
      fi
      previous=$current
    fi
    sleep 0.1
  done
  rm -f "$shot"
  echo "window $window was not painted" >&2
  return 1
}
