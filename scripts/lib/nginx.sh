# Sourced, from the repository's root, by the scripts that serve files with nginx on 127.0.0.1
# (scripts/bench, bench/https.sh).
#
#   start_nginx DIR HTTP_LINES SERVER_LINES [CA_FILE]
#       starts nginx in the background, its configuration, pid and logs in DIR (DIR/logs/), on
#       127.0.0.1 and a port the kernel picked. HTTP_LINES go into the http block (log format,
#       access log), SERVER_LINES into the server block (root, and for https the certificate
#       and key). With CA_FILE it serves https, and is asked for its token trusting only that
#       authority. Sets nginx_port, nginx_url (http://127.0.0.1:PORT or https://…) and
#       nginx_pid; returns 1 with nginx's messages on standard error when it does not start.
#       The caller ends nginx_pid.
#
# nginx cannot listen on port 0, so the kernel picks a free port for a socket that is closed
# again; should another process take it meanwhile, nginx fails to bind and the next port is
# tried, and the server is ours only once it answers with this run's token.

start_nginx() {
  local dir=$1 http_lines=$2 server_lines=$3 ca_file=${4:-} token candidate scheme=http ssl=""
  local curl_args=(-sf)
  if [ -n "$ca_file" ]; then
    scheme=https ssl=" ssl"
    curl_args+=(--cacert "$ca_file")
  fi
  token="$$-$RANDOM$RANDOM"
  mkdir -p "$dir/logs"
  nginx_port="" nginx_url="" nginx_pid=""
  for _ in 1 2 3 4 5; do
    candidate=$(python3 bench/free_port.py)
    cat >"$dir/nginx.conf" <<EOF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
$http_lines
  server {
    listen 127.0.0.1:$candidate$ssl;
$server_lines
    location = /bench-token { access_log off; return 200 "$token"; }
  }
}
EOF
    nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/logs/error.log" -g 'daemon off;' \
      2>>"$dir/start.log" &
    nginx_pid=$!
    for _ in $(seq 50); do
      if [ "$(curl "${curl_args[@]}" "$scheme://127.0.0.1:$candidate/bench-token")" = "$token" ]; then
        nginx_port=$candidate
        nginx_url="$scheme://127.0.0.1:$candidate"
        return 0
      fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  echo "nginx did not start:" >&2
  cat "$dir/start.log" >&2
  return 1
}
