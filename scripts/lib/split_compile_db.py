#!/usr/bin/env python3
"""Splits a build tree's compile database for scripts/lint.

  split_compile_db.py ROOT COMPILE_COMMANDS OUT

Keeps the project's own sources under ROOT (not generated files, not build directories) and
writes to OUT: tidy/compile_commands.json for clang-tidy, as it is; for cppcheck,
cppcheck-program/ and cppcheck-tests/compile_commands.json without the system include
directories (cppcheck knows Qt and GoogleTest from its libraries and would otherwise parse all
of Qt's headers); and the lists of files: files, files-program, files-tests.
"""
import json
import os
import re
import sys


def own_entries(root, db_path):
    """The entries of the project's own sources, with absolute file names."""
    own = []
    with open(db_path) as f:
        for entry in json.load(f):
            path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            rel = os.path.relpath(path, root)
            if rel.startswith("..") or "_autogen" in rel or re.match(r"build[^/]*/", rel):
                continue
            own.append(dict(entry, file=path))
    return own


def strip_system(entry):
    """The entry without -isystem directories. A "command" stays a command line, as CMake
    wrote it: from an argument list, cppcheck 2.17 misreads a string macro such as
    -DDIR=\\"/path\\" and takes its uses for syntax errors."""
    if "command" in entry:
        return dict(entry, command=re.sub(r"\s-isystem\s*\S+", "", entry["command"]))
    kept, skip = [], False
    for arg in entry["arguments"]:
        if skip:
            skip = False
        elif arg == "-isystem":
            skip = True
        elif not arg.startswith("-isystem"):
            kept.append(arg)
    return dict(entry, arguments=kept)


def is_test(root, path):
    """Test code is checked for bugs, not for style or speed (see scripts/lint)."""
    return os.path.relpath(path, root).split("/")[0] in ("tests", "fuzz")


def write(path, entries):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(entries, f, indent=1)


def write_list(path, entries):
    with open(path, "w") as f:
        f.writelines(e["file"] + "\n" for e in entries)


def main(root, db_path, out):
    own = own_entries(root, db_path)
    write(out + "/tidy/compile_commands.json", own)
    for name, tests in (("program", False), ("tests", True)):
        entries = [strip_system(e) for e in own if is_test(root, e["file"]) == tests]
        write(out + "/cppcheck-" + name + "/compile_commands.json", entries)
        write_list(out + "/files-" + name, entries)
    write_list(out + "/files", own)


if __name__ == "__main__":
    main(*sys.argv[1:4])
