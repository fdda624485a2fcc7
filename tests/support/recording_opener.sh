#!/bin/sh
# A recording stand-in for the desktop's opener (xdg-open, x-www-browser, a $BROWSER), copied
# by the tests into BIN/NAME beside a record folder BIN/../log. Each run writes the targets of
# its open descriptors to log/<pid>.fds, then its name and arguments, each followed by NUL, to
# log/<pid>.argv, moved into place last so that a listed record is complete. While log/linger
# exists it stays running, like a browser left open, and says so with log/<pid>.lingering.
PATH=/usr/bin:/bin
log=$(dirname "$0")/../log
out=$log/$$
for fd in /proc/$$/fd/*; do readlink "$fd"; done >"$out.fds"
printf '%s\0' "$(basename "$0")" "$@" >"$out.tmp"
mv "$out.tmp" "$out.argv"
if [ -e "$log/linger" ]; then
  : >"$out.lingering"
  while [ -e "$log/linger" ]; do sleep 0.05; done
fi
