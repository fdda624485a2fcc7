#!/usr/bin/env bash
# The silent run over https against `curl -sI https://URL && curl -s https://URL`, which
# pays two TLS handshakes where the program pays one: time ratio under 0.6. Called by
# scripts/bench; runs alone too.
#
# The program is built with the TLS layer in build-bench-tls/ (with the harness, from the
# same flags). nginx serves https on 127.0.0.1 with a certificate from a test authority made
# with the openssl command line for this run; the program trusts it through SSL_CERT_FILE,
# curl through --cacert. Exit status 0 when the budget holds, 1 when it is missed, 2 when the
# benchmark could not run.
#
# Environment: BENCH_ROUNDS (default 40).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${BENCH_ROUNDS:-40}
build_dir=build-bench-tls

for tool in nginx curl openssl python3; do
  command -v "$tool" >/dev/null || { echo "bench-https: $tool is missing" >&2; exit 2; }
done
. scripts/lib/ccache.sh

echo "bench-https: building into $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DZENTROVA_TLS=ON -DZENTROVA_BUILD_BENCH=ON \
  -DZENTROVA_BUILD_TESTS=OFF "${ccache_launcher[@]}" >/dev/null
cmake --build "$build_dir" --target zentrova bench_harness >/dev/null
harness="$PWD/$build_dir/bench/bench_harness"

work=$(mktemp -d)
chmod 755 "$work"  # nginx's worker reads the document from here
nginx_pid=""
cleanup() {
  set +e
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid"; wait "$nginx_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- A test authority and a certificate for 127.0.0.1, made now; nothing of it is kept.
mkdir "$work/ca"
(
  cd "$work/ca"
  key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
  openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Zentrova bench CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  openssl req "${key[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
  printf 'subjectAltName=IP:127.0.0.1\n' >san.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile san.ext -out server.pem
) >"$work/ca/openssl.log" 2>&1 || { cat "$work/ca/openssl.log"; exit 2; }

# --- The document, with the version the example configuration has installed: no update.
mkdir -p "$work/www" "$work/nginx/logs"
installed=$(sed -n 's:.*<AppVersLocal>\(.*\)</AppVersLocal>.*:\1:p' examples/ZentrovaConfig.xml)
[ -n "$installed" ] || { echo "bench-https: examples/ZentrovaConfig.xml has no AppVersLocal" >&2; exit 2; }
printf '<?xml version="1.0"?>\n<Doc>\n  <AppVersAvailable>%s</AppVersAvailable>\n</Doc>\n' \
  "$installed" >"$work/www/same.xml"

# --- nginx over https. It cannot listen on port 0: a port the kernel picked for a socket
# that is closed again is tried, and the next one when another process took it meanwhile;
# the server is ours once it answers with this run's token.
token="$$-$RANDOM$RANDOM"
port=""
for attempt in 1 2 3 4 5; do
  candidate=$(python3 bench/free_port.py)
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  log_format bench '\$connection \$connection_requests \$request_method \$uri \$status "\$http_user_agent"';
  access_log $work/nginx/logs/access.log bench;
  server {
    listen 127.0.0.1:$candidate ssl;
    ssl_certificate $work/ca/server.pem;
    ssl_certificate_key $work/ca/server.key;
    root $work/www;
    location = /bench-token { access_log off; return 200 "$token"; }
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" \
    -g 'daemon off;' 2>>"$work/nginx/start.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    if [ "$(curl -sf --cacert "$work/ca/ca.pem" "https://127.0.0.1:$candidate/bench-token")" = "$token" ]; then
      port=$candidate
      break
    fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[ -n "$port" ] || { echo "bench-https: nginx did not start" >&2; cat "$work/nginx/start.log"; exit 2; }
url="https://127.0.0.1:$port/same.xml"

mkdir "$work/prog"
cp "$build_dir/zentrova" "$work/prog/zentrova"
sed "s|<AppUrlChk>.*</AppUrlChk>|<AppUrlChk>$url</AppUrlChk>|" examples/ZentrovaConfig.xml \
  >"$work/prog/ZentrovaConfig.xml"

echo
echo "== No-update run over https ($rounds rounds, interleaved)"
SSL_CERT_FILE="$work/ca/ca.pem" "$harness" time "$rounds" 3 30 \
  -n zentrova-https "$work/prog/zentrova" \; \
  -n curl-script-https sh -c "curl -sI --cacert $work/ca/ca.pem $url && curl -s --cacert $work/ca/ca.pem $url" \; \
  | tee "$work/results"

# The same as users run it: the system's trust store is read as well (Debian's bundle of
# public authorities in /etc/ssl/certs/ca-certificates.crt, which both load), and the test
# authority is found in a hashed directory of its own. For information only.
mkdir "$work/capath"
cp "$work/ca/ca.pem" "$work/capath/"
openssl rehash "$work/capath" 2>/dev/null || c_rehash "$work/capath" >/dev/null
echo
echo "   ... with the system's trust store read as well (for information)"
env -u SSL_CERT_FILE SSL_CERT_DIR="$work/capath" "$harness" time "$rounds" 3 30 \
  -n zentrova-https-system "$work/prog/zentrova" \; \
  -n curl-script-https-system sh -c "curl -sI --capath $work/capath $url && curl -s --capath $work/capath $url" \; \
  | tee -a "$work/results"

# Every run of the program made its HEAD and its GET over one TLS connection.
python3 - "$work/nginx/logs/access.log" "$work/results" "$((2 * (rounds + 3)))" <<'PY'
import sys
log, results, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
connections = {}
for line in open(log):
    f = line.split()
    if f[-1] == '"Mozilla/5.0"' and f[4] == "200":
        connections.setdefault(f[0], []).append(f[2])
pairs = sum(1 for methods in connections.values() if methods == ["HEAD", "GET"])
if pairs != runs:
    print(f"bench-https: {pairs} connections carried a HEAD and a GET, expected {runs}")
    sys.exit(1)
ratio = system = None
for line in open(results):
    f = line.split()
    if f[:3] == ["pair", "zentrova-https", "curl-script-https"]:
        ratio = float(dict(x.split("=") for x in f if "=" in x)["time_ratio"])
    if f[:3] == ["pair", "zentrova-https-system", "curl-script-https-system"]:
        system = float(dict(x.split("=") for x in f if "=" in x)["time_ratio"])
ok = ratio is not None and ratio < 0.6
print()
print(f"{'PASS' if ok else 'MISS'}  no-update run over https / curl -sI && curl -s over https, "
      f"time: {ratio:.2f} (budget < 0.6)")
print(f"info  the same with the system's trust store read as well: {system:.2f}")
print(f"info  each of the {runs} runs made its HEAD and GET over one TLS connection")
sys.exit(0 if ok else 1)
PY
