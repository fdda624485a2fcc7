#!/usr/bin/env bash
# The silent run over https as users run it, with the TLS layer built in. Called by
# scripts/bench; runs alone too. Budgets, in one paired run:
#
#   what the silent run over https spends beyond a process that only loads the same libraries
#   and exits (bench_floor_tls), against `curl -sI https://URL && curl -s https://URL` with
#   the trust store below                                               ratio < 0.15
#   silent run over https vs the same build's silent run over http     time ratio <= 1.5
#   peak memory of the silent run over https vs the run over http      at most 4 MiB more
#
# The floor is taken off because on a host whose page faults are dear the dynamic linker's
# mapping of some fifty libraries is most of the run, and that cost is the host's, not the
# program's. For information it also prints the whole run against the curl pair, the same
# with the test authority alone (SSL_CERT_FILE, curl --cacert, nothing of the system's trust
# store read), and the floors themselves against the curl pair: the process that loads the
# libraries and exits, and the same without Qt Widgets.
#
# The trust store stands for the system's, in a folder made for the run: a certificate
# directory with every certificate of /etc/ssl/certs and the test authority, hashed with
# `openssl rehash` (as update-ca-certificates hashes /etc/ssl/certs), and a bundle that is the
# system's (/etc/ssl/certs/ca-certificates.crt) with the test authority appended. The program
# gets them as SSL_CERT_DIR and SSL_CERT_FILE, curl as --capath and --cacert (Debian's curl
# does not read those variables; its built-in defaults are the system's directory and
# bundle, so that is what it reads as users run it). So each trusts exactly what a user's
# system trusts and reads it as it reads the system's own.
#
# Each run of the program is set up as it is installed: the executable, its configuration and
# the icon the configuration names, which every run decodes (as in scripts/bench).
#
# The program is built with the TLS layer in build-bench-tls/ (with the harness, from the same
# flags). nginx serves the no-update document on 127.0.0.1, over https with a certificate from
# a test authority made with the openssl command line for this run, and over http. Exit status
# 0 when every budget holds, 1 when one is missed, 2 when the benchmark could not run.
#
# Environment: BENCH_ROUNDS (default 40).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${BENCH_ROUNDS:-40}
build_dir=build-bench-tls
system_certs=/etc/ssl/certs
system_bundle=$system_certs/ca-certificates.crt

for tool in nginx curl openssl python3; do
  command -v "$tool" >/dev/null || { echo "bench-https: $tool is missing" >&2; exit 2; }
done
[ -r "$system_bundle" ] || { echo "bench-https: no $system_bundle (package ca-certificates)" >&2; exit 2; }
. scripts/lib/ccache.sh
. scripts/lib/nginx.sh

echo "bench-https: building into $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DZENTROVA_TLS=ON -DZENTROVA_BUILD_BENCH=ON \
  -DZENTROVA_BUILD_TESTS=OFF "${ccache_launcher[@]}" >/dev/null
cmake --build "$build_dir" --target zentrova bench_harness bench_floor_tls \
  bench_floor_tls_without_widgets >/dev/null
harness="$PWD/$build_dir/bench/bench_harness"
floor="$PWD/$build_dir/bench/bench_floor_tls"
floor_without_widgets="$PWD/$build_dir/bench/bench_floor_tls_without_widgets"

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers read the document from here
pids=()
cleanup() {
  set +e
  local pid
  for pid in "${pids[@]}"; do kill "$pid"; wait "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- A test authority and a certificate for 127.0.0.1, made now; nothing of it is kept.
test_ca=(python3 tests/support/test_ca.py "$work/ca")
"${test_ca[@]}" new --name "Zentrova bench CA" >/dev/null || exit 2
read -r server_cert server_key < <("${test_ca[@]}" issue --san IP:127.0.0.1) || exit 2
[ -n "${server_key:-}" ] || { echo "bench-https: no test certificate" >&2; exit 2; }

# --- The trust store that stands for the system's.
store="$work/store"
mkdir -p "$store/certs"
for pem in "$system_certs"/*.pem; do cp -L "$pem" "$store/certs/"; done
cp "$work/ca/ca.pem" "$store/certs/zentrova-bench-ca.pem"
python3 tests/support/test_ca.py "$store/certs" rehash || exit 2
cat "$system_bundle" "$work/ca/ca.pem" >"$store/bundle.crt"
authorities=$(find "$store/certs" -name '*.pem' | wc -l)
users_store=(SSL_CERT_DIR="$store/certs" SSL_CERT_FILE="$store/bundle.crt")
curl_store="--capath $store/certs --cacert $store/bundle.crt"

# --- The document, with the version the example configuration has installed: no update.
mkdir -p "$work/www"
installed=$(sed -n 's:.*<AppVersLocal>\(.*\)</AppVersLocal>.*:\1:p' examples/ZentrovaConfig.xml)
[ -n "$installed" ] || { echo "bench-https: examples/ZentrovaConfig.xml has no AppVersLocal" >&2; exit 2; }
printf '<?xml version="1.0"?>\n<Doc>\n  <AppVersAvailable>%s</AppVersAvailable>\n</Doc>\n' \
  "$installed" >"$work/www/same.xml"

# --- nginx over https and over http, each logging the connection of every request.
serve() {  # serve NAME [CERT_FILE KEY_FILE]
  local lines="  log_format bench '\$connection \$connection_requests \$request_method \$uri \$status \"\$http_user_agent\"';
  access_log $work/$1/logs/access.log bench;"
  start_nginx "$work/$1" "$lines" "    root $work/www;" "${@:2}" || exit 2
  pids+=("$nginx_pid")
}
serve nginx-https "$server_cert" "$server_key"
https_url="$nginx_url/same.xml"
serve nginx-http
http_url="$nginx_url/same.xml"

make_program() {  # make_program NAME URL
  mkdir "$work/$1"
  cp "$build_dir/zentrova" "$work/$1/zentrova"
  cp examples/fotonota.png "$work/$1/"  # the icon its configuration names, decoded every run
  sed "s|<AppUrlChk>.*</AppUrlChk>|<AppUrlChk>$2</AppUrlChk>|" examples/ZentrovaConfig.xml \
    >"$work/$1/ZentrovaConfig.xml"
}
make_program prog-https "$https_url"
make_program prog-http "$http_url"

echo
echo "== Silent run over https as users run it ($rounds rounds, interleaved; a trust store of" \
  "$authorities authorities in a hashed directory and a bundle, for the program and curl)"
env "${users_store[@]}" "$harness" time "$rounds" 3 30 \
  -n zentrova-https "$work/prog-https/zentrova" \; \
  -n curl-script-https sh -c "curl -sI $curl_store $https_url && curl -s $curl_store $https_url" \; \
  -n zentrova-http "$work/prog-http/zentrova" \; \
  -n floor-tls "$floor" \; \
  -n floor-tls-without-widgets "$floor_without_widgets" \; \
  | tee "$work/results"

echo
echo "   ... with the test authority alone (for information)"
env -u SSL_CERT_DIR SSL_CERT_FILE="$work/ca/ca.pem" "$harness" time "$rounds" 3 30 \
  -n zentrova-https-ca-only "$work/prog-https/zentrova" \; \
  -n curl-script-https-ca-only sh -c \
  "curl -sI --cacert $work/ca/ca.pem $https_url && curl -s --cacert $work/ca/ca.pem $https_url" \; \
  | tee -a "$work/results"

# Every run of the program made its HEAD and its GET over one connection.
python3 - "$work/nginx-https/logs/access.log" "$work/nginx-http/logs/access.log" \
  "$work/results" "$((2 * (rounds + 3)))" "$((rounds + 3))" <<'PY'
import sys
https_log, http_log, results = sys.argv[1:4]
https_runs, http_runs = int(sys.argv[4]), int(sys.argv[5])


def pairs(log):
    connections = {}
    for line in open(log):
        f = line.split()
        if f[-1] == '"Mozilla/5.0"' and f[4] == "200":
            connections.setdefault(f[0], []).append(f[2])
    return sum(1 for methods in connections.values() if methods == ["HEAD", "GET"])


for log, runs, what in ((https_log, https_runs, "TLS connections"),
                        (http_log, http_runs, "connections over http")):
    got = pairs(log)
    if got != runs:
        print(f"bench-https: {got} {what} carried a HEAD and a GET, expected {runs}")
        sys.exit(1)

pair, result = {}, {}
for line in open(results):
    f = line.split()
    if f and f[0] in ("pair", "result"):
        values = {k: float(v) for k, v in (x.split("=") for x in f if "=" in x)}
        if f[0] == "pair":
            pair[(f[1], f[2])] = values
        else:
            result[f[1]] = values
missed = 0


def check(what, value, limit, ok):
    global missed
    missed += not ok
    print(f"{'PASS' if ok else 'MISS'}  {what}: {value} (budget {limit})")


users = pair[("zentrova-https", "curl-script-https")]["time_ratio"]
http = pair[("zentrova-https", "zentrova-http")]
memory = http["rss_diff_kib"] / 1024
ca_only = pair[("zentrova-https-ca-only", "curl-script-https-ca-only")]["time_ratio"]
curl_ms = result["curl-script-https"]["time_ms"]
floor_ms = result["floor-tls"]["time_ms"]
beyond = (result["zentrova-https"]["time_ms"] - floor_ms) / curl_ms
print()
check("silent run over https beyond the floor of its libraries / curl -sI && curl -s over "
      "https, as users run them, medians", f"{beyond:.2f}", "< 0.15", beyond < 0.15)
check("silent run over https / the same build's silent run over http, time",
      f"{http['time_ratio']:.2f}", "<= 1.5", http["time_ratio"] <= 1.5)
check("silent run over https, peak memory over the run over http", f"{memory:.2f} MiB",
      "<= 4 MiB", memory <= 4)
print(f"info  the whole silent run over https / the curl pair: {users:.2f}")
print(f"info  the same against the curl pair with the test authority alone: {ca_only:.2f}")
for name, what in (("floor-tls", "Qt Widgets, Gui and Core, libssl and libcrypto"),
                   ("floor-tls-without-widgets", "the same without Qt Widgets")):
    print(f"info  a process that loads {what} and exits at once / the curl pair, medians: "
          f"{result[name]['time_ms'] / curl_ms:.2f}")
print(f"info  each of the {https_runs} runs over https made its HEAD and GET over one TLS "
      "connection")
sys.exit(1 if missed else 0)
PY
