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

# The settings manager as Orca's own command reaches it: a module-level getter in the
# releases that have the settings_manager module's get_manager(), orca's own before.
try:
    from orca import settings_manager  # noqa: E402
    manager = settings_manager.get_manager()
    prefs_dir_of = manager.get_prefs_dir
except (ImportError, AttributeError):
    manager = orca.getSettingsManager()
    prefs_dir_of = manager.getPrefsDir
manager.activate(prefs_dir, {})
sys.path.insert(0, prefs_dir_of())
sys.exit(orca.main())
