# Sourced by the scripts that show the program's window without a desktop: a virtual X
# display with a window manager, the processes they start, and the window's place on screen.
#
#   started_pid PID          remember a process started in the background
#   stop_started             end them, the last started first, and wait for them
#   start_desktop SIZE DIR   Xvfb on a display it picks itself (SIZE like 1280x800x24) with
#                            openbox; exports DISPLAY; logs to DIR/display.log, DIR/openbox.log
#   frame_geometry WINDOW    the window with its frame as WxH+X+Y, for a screenshot's crop
#   wait_painted WINDOW      waits until the window shows more than one colour and two looks
#                            in a row agree
#
# The functions return 1 with a message on standard error when something does not start.

. scripts/lib/first_line.sh

started_pids=()

started_pid() { started_pids+=("$1"); }

stop_started() {
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do kill "${started_pids[i]}" 2>/dev/null || true; done
  for i in "${started_pids[@]}"; do wait "$i" 2>/dev/null || true; done
  started_pids=()
}

start_desktop() {
  local size=$1 log_dir=$2 name=""
  # The one virtual desktop of the tests and the scripts (tests/e2e/desktop_session.py): it
  # names the display once Xvfb and openbox are ready, and stops both when it is ended.
  python3 tests/e2e/desktop_session.py display --screen "$size" --window-manager \
    --log-dir "$log_dir" >"$log_dir/display.out" 2>"$log_dir/display.log" &
  local desktop=$!
  started_pid "$desktop"
  name=$(first_line "$log_dir/display.out" "$desktop")
  if [ -z "$name" ]; then
    echo "the virtual display did not start:" >&2
    cat "$log_dir/display.log" "$log_dir/openbox.log" >&2 2>/dev/null
    return 1
  fi
  export DISPLAY=$name
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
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
