#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian, installs it with dpkg,
# runs the installed program against a web server on 127.0.0.1 and removes the package
# again. The machine is
# left as it was, also when a step fails.
#
# Usage: package_test.sh BUILD_DIR        (as root; exit 77 means skipped)
set -euo pipefail

build_dir=$(cd "$1" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
if dpkg-query -W -f='${Status}' zentrova 2>/dev/null | grep -q "install ok installed"; then
  skip "a zentrova package is installed here already; it is left alone"
fi
if [ -e /usr/bin/zentrova ] || [ -e /usr/lib/zentrova ] || [ -e /etc/zentrova ]; then
  skip "/usr/bin/zentrova, /usr/lib/zentrova or /etc/zentrova exists outside any package; it is left alone"
fi
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (Debian package dpkg-dev)"
command -v lintian >/dev/null || fail "lintian is missing (Debian package lintian)"

work=$(mktemp -d)
server_pid=""
installed=0
cleanup() {
  set +e
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  if [ "$installed" -eq 1 ]; then dpkg -P zentrova >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

# 1. Build the package.
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$work"/pkg/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Version: $(dpkg-deb -f "$deb" Version)"
echo "Depends: $depends"
# The packages named, without their versions, one a line.
has_dependency() { sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -Fqx "$1"; }
# Loaded, not linked, so named rather than found: the picture decoders, Qt's Wayland platform
# and libsodium23 (the signature check).
for package in qt6-image-formats-plugins qt6-wayland libsodium23; do
  has_dependency "$package" || fail "Depends lacks $package"
done
# Every library the program links comes with a package it depends on, under the name this
# release gives that package (Qt's core library is in libqt6core6 on Debian 12 and in
# libqt6core6t64 on Debian 13).
dpkg-deb -x "$deb" "$work/unpacked"
needed=$(objdump -p "$work/unpacked/usr/lib/zentrova/zentrova" | awk '$1 == "NEEDED" { print $2 }')
for soname in libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6; do
  grep -qx "$soname" <<<"$needed" || fail "the program does not link $soname: $needed"
done
# A build with the TLS layer links OpenSSL's library.
if grep -q '^ZENTROVA_TLS:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
  grep -qx libssl.so.3 <<<"$needed" || fail "the TLS build does not link libssl.so.3: $needed"
fi
arch=$(dpkg --print-architecture)
for soname in $needed; do
  owner=$(dpkg-query -S "*/$soname" 2>/dev/null | grep -m1 "^[^ ]*:$arch: " | cut -d: -f1)
  [ -n "$owner" ] || fail "no installed package holds $soname"
  has_dependency "$owner" || fail "Depends lacks $owner, which holds $soname"
done

# Debian's own checker finds no error and no warning in it.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi

# 2. Install it.
installed=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }

[ -L /usr/bin/zentrova ] || fail "/usr/bin/zentrova is not a symbolic link"
[ "$(readlink -f /usr/bin/zentrova)" = /usr/lib/zentrova/zentrova ] ||
  fail "/usr/bin/zentrova points to $(readlink -f /usr/bin/zentrova)"
for f in /etc/zentrova/ZentrovaConfig.xml /usr/share/applications/zentrova.desktop \
         /usr/share/icons/hicolor/128x128/apps/zentrova.png /usr/share/man/man1/zentrova.1.gz \
         /usr/share/doc/zentrova/examples/zentrova-autostart.desktop \
         /usr/share/doc/zentrova/copyright /usr/share/doc/zentrova/changelog.gz; do
  [ -s "$f" ] || fail "$f is missing or empty"
done
# The program reads the file beside its real executable: a link to the administrator's copy.
[ "$(readlink /usr/lib/zentrova/ZentrovaConfig.xml)" = /etc/zentrova/ZentrovaConfig.xml ] ||
  fail "/usr/lib/zentrova/ZentrovaConfig.xml is not a link to /etc/zentrova/ZentrovaConfig.xml"
# The icon's PNG header holds its width and height, 128 each.
[ "$(od -An -tx1 -j16 -N8 /usr/share/icons/hicolor/128x128/apps/zentrova.png | tr -d ' \n')" \
  = 0000008000000080 ] || fail "the installed icon is not 128x128"
zcat /usr/share/man/man1/zentrova.1.gz | grep -q '^\.TH ZENTROVA 1' || fail "man page is not zentrova(1)"

# The systemd user units: installed, passing systemd's own check without a word (it only
# warns about an unknown key or a missing program), and enabled for no one.
units=/usr/lib/systemd/user
for unit in zentrova.service zentrova-daily-check.service zentrova-daily.service zentrova.timer; do
  [ -s "$units/$unit" ] || fail "$units/$unit is missing or empty"
done
grep -qx "ExecStart=/usr/bin/zentrova" "$units/zentrova.service" ||
  fail "zentrova.service does not start /usr/bin/zentrova"
mkdir "$work/runtime"
verify=$(env -i HOME="$work" XDG_RUNTIME_DIR="$work/runtime" PATH=/usr/bin:/bin \
         systemd-analyze --user verify "$units/zentrova.service" \
         "$units/zentrova-daily-check.service" "$units/zentrova-daily.service" \
         "$units/zentrova.timer" 2>&1) || fail "systemd-analyze verify failed: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify says: $verify"
# How exposed the check's service is, as systemd scores it: 5.0 or lower ("MEDIUM" or
# better; the threshold counts in tenths).
security=$(env -i HOME="$work" XDG_RUNTIME_DIR="$work/runtime" PATH=/usr/bin:/bin \
           systemd-analyze --user security --offline=true --threshold=50 \
           "$units/zentrova.service" 2>&1) ||
  fail "zentrova.service is exposed above 5.0: $(printf '%s\n' "$security" | tail -n 1)"
printf '%s\n' "$security" | tail -n 1
enabled=$(find /etc/systemd/user -name 'zentrova*' 2>/dev/null)
[ -z "$enabled" ] || fail "the package enabled units: $enabled"

# 3. Serve a version document on 127.0.0.1, on a port the kernel picks, over HTTP/1.1 with
# keep-alive as common web servers do. It logs one line per request on stderr.
mkdir "$work/www"
# Its output is made first: the server's own redirection may come after the first look below.
: >"$work/server.out"
python3 -u - "$work/www" >"$work/server.out" 2>"$work/server.log" <<'PY' &
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
PY
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(head -n1 "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the web server did not start"

# The packaged example configuration, pointed at this server; the installed version stays.
example=/etc/zentrova/ZentrovaConfig.xml
installed_version=$(sed -n 's:.*<AppVersLocal>\(.*\)</AppVersLocal>.*:\1:p' "$example")
[ -n "$installed_version" ] || fail "the example configuration has no AppVersLocal"
sed -i "s|<AppUrlChk>.*</AppUrlChk>|<AppUrlChk>http://127.0.0.1:$port/version.xml</AppUrlChk>|" \
  "$example"

# Runs the installed program by its link, from another directory and without a display: a
# run that finds no update never needs one, and any attempt to show something says so on
# stderr. Sets run_status and run_stderr; the server log records the requests.
run_installed() {
  log_mark=$(wc -l <"$work/server.log")
  run_status=0
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
     timeout 30 zentrova >"$work/run.out" 2>"$work/run.err") || run_status=$?
  run_stderr=$(cat "$work/run.out" "$work/run.err")
}
requests() {
  tail -n +"$((log_mark + 1))" "$work/server.log" | grep -Eo '"(HEAD|GET) [^ ]+' | tr -d '"' |
    tr '\n' ' '
}

# 4. No update: the same version is available. Exit 0, nothing shown, HEAD then GET sent.
printf '<AppVersAvailable>%s</AppVersAvailable>\n<AppWebPage>http://127.0.0.1/</AppWebPage>\n' \
  "$installed_version" >"$work/www/version.xml"
PATH=/usr/bin:$PATH run_installed
[ "$run_status" -eq 0 ] || fail "no-update run exited with $run_status: $run_stderr"
[ -z "$run_stderr" ] || fail "no-update run printed: $run_stderr"
[ "$(requests)" = "HEAD /version.xml GET /version.xml " ] ||
  fail "no-update run sent: $(requests)"

# 4b. A publisher's key in the configuration: the installed package verifies (libsodium23
# comes with it). A key pair made here, the document signed with minisign: HEAD, GET and the
# signature's GET, silent end; the document changed after signing: the error, no window.
command -v minisign >/dev/null || fail "minisign is missing (Debian package minisign)"
minisign -G -W -p "$work/publisher.pub" -s "$work/publisher.key" >/dev/null
minisign -S -s "$work/publisher.key" -m "$work/www/version.xml" >/dev/null
sed -i "s|</AppUrlChk>|</AppUrlChk><AppPubKey>$(sed -n 2p "$work/publisher.pub")</AppPubKey>|" \
  "$example"
PATH=/usr/bin:$PATH run_installed
[ "$run_status" -eq 0 ] || fail "signed no-update run exited with $run_status: $run_stderr"
[ -z "$run_stderr" ] || fail "signed no-update run printed: $run_stderr"
[ "$(requests)" = "HEAD /version.xml GET /version.xml GET /version.xml.minisig " ] ||
  fail "signed no-update run sent: $(requests)"
printf ' ' >>"$work/www/version.xml"
PATH=/usr/bin:$PATH run_installed
[ "$run_status" -eq 0 ] || fail "run with a changed document exited with $run_status: $run_stderr"
grep -q "Signature does not match: the version document is not the one the publisher signed." \
  <<<"$run_stderr" || fail "a document changed after signing was not refused: $run_stderr"
sed -i "s|<AppPubKey>.*</AppPubKey>||" "$example"

# 5. Reinstalling (as an upgrade does) keeps the edited configuration: it is a conffile.
dpkg-query -W -f='${Conffiles}\n' zentrova | grep -q "^ $example " ||
  fail "$example is not a conffile"
timeout 60 dpkg -i "$deb" </dev/null >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "reinstalling with dpkg -i failed"; }
grep -q "<AppUrlChk>http://127.0.0.1:$port/version.xml</AppUrlChk>" "$example" ||
  fail "reinstalling replaced the edited $example"

# 6. An update: now the program wants its window, which it cannot have without a display.
# This shows that the silence above came from comparing the versions.
printf '<AppVersAvailable>65535.0.0.0</AppVersAvailable>\n' >"$work/www/version.xml"
PATH=/usr/bin:$PATH run_installed
[ "$(requests)" = "HEAD /version.xml GET /version.xml " ] || fail "update run sent: $(requests)"
grep -qi "display" <<<"$run_stderr" || fail "update run did not ask for the display: $run_stderr"

# 7. Remove and purge it: nothing of the package may stay behind. A plain removal keeps the
# configuration, as it does every conffile.
dpkg -r zentrova >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
[ -f "$example" ] || fail "dpkg -r removed the configuration; only a purge should"
dpkg -P zentrova >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P failed"; }
installed=0
for f in /usr/bin/zentrova /usr/lib/zentrova /etc/zentrova /usr/share/applications/zentrova.desktop \
         /usr/share/man/man1/zentrova.1.gz /usr/share/doc/zentrova $units/zentrova.service \
         $units/zentrova-daily-check.service $units/zentrova-daily.service $units/zentrova.timer; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is still there after dpkg -P"
done
echo "PASS: built, installed, ran and removed $(basename "$deb")"
