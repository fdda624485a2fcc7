#!/usr/bin/env bash
# Installs a build tree with `cmake --install` as a user would, under a prefix of their own
# and, through DESTDIR, under /usr, and checks where the configuration goes: under the
# prefix's own etc/ for the first (nothing outside the prefix), under /etc for /usr, each
# time with a link to it beside the real executable; and that the systemd user units start
# the program under the prefix and pass systemd's own check.
#
# Usage: install_prefix_test.sh BUILD_DIR
set -euo pipefail

build_dir=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_link() {  # LINK TARGET
  [ -L "$1" ] || fail "$1 is not a link"
  [ "$(readlink "$1")" = "$2" ] || fail "$1 points to $(readlink "$1"), not $2"
}

# systemd's own check of the installed user units prints nothing: it only warns about an
# unknown key or a missing program, so any output fails. The manual page the units name is
# found through PATH, as man finds it for a user of the prefix.
verify_units() {  # UNIT_DIR BIN_DIR
  local out
  mkdir -p "$work/runtime"
  out=$(env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PATH="$2:/usr/bin:/bin" \
        systemd-analyze --user verify "$1/zentrova.service" "$1/zentrova-daily-check.service" \
        "$1/zentrova-daily.service" "$1/zentrova.timer" 2>&1) || fail "systemd-analyze verify failed: $out"
  [ -z "$out" ] || fail "systemd-analyze verify says: $out"
  # The timer's schedule is one systemd reads.
  local schedule
  schedule=$(sed -n 's/^OnCalendar=//p' "$1/zentrova.timer")
  [ -n "$schedule" ] || fail "zentrova.timer has no OnCalendar="
  systemd-analyze calendar "$schedule" >/dev/null 2>&1 || fail "systemd-analyze rejects $schedule"
}

# A prefix in the user's home: everything stays inside it.
prefix=$work/home/.local
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install --prefix $prefix failed"; }
[ -s "$prefix/etc/zentrova/ZentrovaConfig.xml" ] || fail "no configuration under $prefix/etc"
expect_link "$prefix/lib/zentrova/ZentrovaConfig.xml" "$prefix/etc/zentrova/ZentrovaConfig.xml"
outside=$(grep -v "^$prefix/" "$build_dir/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside $prefix: $outside"
# The program finds it through the link: the file it names is the one in etc/.
cmp -s "$prefix/lib/zentrova/ZentrovaConfig.xml" "$prefix/etc/zentrova/ZentrovaConfig.xml" ||
  fail "the link does not lead to the configuration"
# The user units start the program under this prefix.
for unit in zentrova.service zentrova-daily-check.service; do
  grep -qx "ExecStart=$prefix/bin/zentrova" "$prefix/lib/systemd/user/$unit" ||
    fail "$unit does not start $prefix/bin/zentrova"
done
# Only the daily check's unit tells the program it is the daily run.
grep -qx "Environment=ZENTROVA_RUN=daily" "$prefix/lib/systemd/user/zentrova-daily-check.service" ||
  fail "zentrova-daily-check.service does not set ZENTROVA_RUN=daily"
! grep -q "^Environment=ZENTROVA_RUN" "$prefix/lib/systemd/user/zentrova.service" ||
  fail "zentrova.service sets ZENTROVA_RUN"
verify_units "$prefix/lib/systemd/user" "$prefix/bin"

# The /usr prefix of a package: the configuration goes to /etc (here under DESTDIR) and the
# link names /etc itself, not the staging directory.
DESTDIR=$work/stage cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install --prefix /usr with DESTDIR failed"; }
[ -s "$work/stage/etc/zentrova/ZentrovaConfig.xml" ] || fail "no configuration under DESTDIR/etc"
expect_link "$work/stage/usr/lib/zentrova/ZentrovaConfig.xml" /etc/zentrova/ZentrovaConfig.xml
[ ! -e "$work/stage/usr/etc" ] || fail "something went to /usr/etc"
grep -qx "ExecStart=/usr/bin/zentrova" "$work/stage/usr/lib/systemd/user/zentrova.service" ||
  fail "zentrova.service under /usr does not start /usr/bin/zentrova"
for unit in zentrova-daily-check.service zentrova-daily.service zentrova.timer; do
  [ -s "$work/stage/usr/lib/systemd/user/$unit" ] || fail "$unit is not under /usr/lib/systemd/user"
done
echo "PASS: the configuration follows the prefix: $prefix/etc and /etc; the user units pass systemd's check"
