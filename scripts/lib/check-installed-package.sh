#!/usr/bin/env bash
# Run by scripts/check-package-on-debian-release inside its root, in a network namespace of
# its own, with the package installed and the helpers in /check/src: runs /usr/bin/zentrova
# against nginx over https on 127.0.0.1 on a virtual display, without and then with the
# server's certificate authority in the system's trust store, and saves a screenshot of what
# each run shows to /check/out.
set -euo pipefail
ip link set lo up
cd /check/src
. scripts/lib/desktop.sh
. scripts/lib/nginx.sh

work=$(mktemp -d /tmp/check-XXXXXX)
# nginx's workers read the served files as another user.
chmod 755 "$work"
program=""
cleanup() {
  [ -z "$program" ] || { kill "$program" 2>/dev/null; wait "$program" 2>/dev/null; } || true
  stop_started
  rm -f /usr/local/share/ca-certificates/zentrova-check-ca.crt
  rm -rf "$work"
}
trap cleanup EXIT

# The authority and the server's certificate for 127.0.0.1.
python3 tests/support/test_ca.py "$work/ca" new >/dev/null
read -r cert key < <(python3 tests/support/test_ca.py "$work/ca" issue --san IP:127.0.0.1)

# The package's example version document, which announces a newer version than the
# package's example configuration holds.
mkdir -m 755 "$work/www"
cp /usr/share/doc/zentrova/examples/version.xml "$work/www/"
start_nginx "$work/nginx" "" "root $work/www;" "$cert" "$key"
started_pid "$nginx_pid"
sed -i "s|<AppUrlChk>[^<]*</AppUrlChk>|<AppUrlChk>$nginx_url/version.xml</AppUrlChk>|" \
  /etc/zentrova/ZentrovaConfig.xml
echo "==== the program and the configuration it reads through the link beside it"
ls -l /usr/bin/zentrova /usr/lib/zentrova/ZentrovaConfig.xml
cat /etc/zentrova/ZentrovaConfig.xml

start_desktop 1280x800x24 "$work"

# Starts the installed program, waits for a visible window whose title matches the pattern,
# saves a screenshot of it with its frame to /check/out/NAME.png and ends the program.
shoot() {
  local pattern=$1 name=$2 window
  zentrova &
  program=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$pattern" 2>/dev/null |
    head -n1) || true
  [ -n "$window" ] || { echo "no window titled like '$pattern' appeared" >&2; return 1; }
  wait_painted "$window"
  import -window root -crop "$(frame_geometry "$window")" +repage "/check/out/$name.png"
  echo "the window '$(xdotool getwindowname "$window")' appeared: /check/out/$name.png"
  kill "$program"
  wait "$program" 2>/dev/null || true
  program=""
}

echo "==== without the authority in the trust store"
# The box's words, as the program prints them where no display can show the box.
env -u DISPLAY QT_QPA_PLATFORM=xcb zentrova 2>&1 | tee /check/out/untrusted-error.txt
grep -q . /check/out/untrusted-error.txt || { echo "the program reported nothing" >&2; exit 1; }
shoot '^Zentrova$' untrusted-error-box

echo "==== with the authority added by update-ca-certificates"
cp "$work/ca/ca.pem" /usr/local/share/ca-certificates/zentrova-check-ca.crt
update-ca-certificates
shoot ' - Zentrova$' trusted-window
