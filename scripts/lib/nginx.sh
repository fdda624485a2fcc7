# Sourced, from the repository's root, by the scripts that serve files with nginx on 127.0.0.1
# (scripts/bench, bench/https.sh).
#
#   start_nginx DIR HTTP_LINES SERVER_LINES [CERT_FILE KEY_FILE]
#       starts nginx in the background through scripts/lib/nginx.py (the one starter of the
#       tests and the scripts), its configuration, pid and logs in DIR, on 127.0.0.1 and a
#       port the kernel picked, with the system's MIME types. HTTP_LINES go into the http
#       block (log format, access log), SERVER_LINES into the server block (root). With a
#       certificate and key it serves https. Sets nginx_port, nginx_url (http://127.0.0.1:PORT
#       or https://…) and nginx_pid; returns 1 with nginx's messages on standard error when it
#       does not start. The caller ends nginx_pid, which stops nginx.

. scripts/lib/first_line.sh

start_nginx() {
  local dir=$1 http_lines=$2 server_lines=$3 cert=${4:-} key=${5:-} url=""
  local tls=()
  [ -z "$cert" ] || tls=(--cert "$cert" --key "$key")
  mkdir -p "$dir/logs"  # where the callers put their access logs
  nginx_port="" nginx_url="" nginx_pid=""
  python3 scripts/lib/nginx.py "$dir" "${tls[@]}" \
    --http-lines "  include /etc/nginx/mime.types;
$http_lines" --server-lines "$server_lines" >"$dir/url" 2>"$dir/start.log" &
  nginx_pid=$!
  url=$(first_line "$dir/url" "$nginx_pid")
  if [ -z "$url" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    echo "nginx did not start:" >&2
    cat "$dir/start.log" >&2
    return 1
  fi
  nginx_url=$url
  nginx_port=${url##*:}
}
