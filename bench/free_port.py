#!/usr/bin/env python3
"""Prints a port on 127.0.0.1 that the kernel picked and that was free a moment ago, for a
server that cannot pick one itself (scripts/bench starts nginx on it, and tries another port
when the server cannot bind this one)."""
import socket

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
