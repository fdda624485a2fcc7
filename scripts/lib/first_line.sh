# Sourced by the scripts' helpers that start a process in the background which names what it
# made on its first line of output once that is ready (nginx.sh, desktop.sh).
#
#   first_line FILE PID   prints the first line the process PID wrote to FILE, waiting up to
#                         30 seconds; prints nothing when PID ends first or the time runs out

first_line() {
  local file=$1 pid=$2 line=""
  for _ in $(seq 300); do
    read -r line <"$file" || true
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s' "$line"
}
