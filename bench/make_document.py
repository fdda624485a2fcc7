#!/usr/bin/env python3
"""Writes a large version document for scripts/bench.

  make_document.py MIB FILE VERSION WEB_PAGE_TAG

The document begins with the two values the program reads (the announced VERSION and the
web page tag as given), then comment lines pad it to exactly MIB MiB.
"""
import sys

LINE = b"  <!-- " + b"x" * 56 + b" -->\n"
TAIL = b"</Doc>\n"


def main(mib, path, version, page):
    head = (f'<?xml version="1.0"?>\n<Doc>\n  <AppVersAvailable>{version}</AppVersAvailable>\n'
            f"  {page}\n").encode()
    left = (int(mib) << 20) - len(head) - len(TAIL)
    with open(path, "wb") as f:
        f.write(head)
        f.write(LINE * (left // len(LINE)) + b" " * (left % len(LINE)) + TAIL)


if __name__ == "__main__":
    main(*sys.argv[1:5])
