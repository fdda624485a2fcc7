#!/usr/bin/env python3
"""Starts the Orca screen reader as its own command does, but with its debug log written a
line at a time, so that a test reads what Orca speaks as it speaks it (Orca's own command
opens the log with full buffering), and without its look for other Orcas of the same user,
so that tests may run side by side, each on its own desktop.

Usage: orca_line_buffered.py LOG PREFS_DIR
"""
import sys

log_path, prefs_dir = sys.argv[1:3]
sys.argv[1:] = []

from orca import debug  # noqa: E402

debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log_path, "w", buffering=1, encoding="utf-8")

from orca import orca  # noqa: E402

manager = orca.getSettingsManager()
manager.activate(prefs_dir, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
