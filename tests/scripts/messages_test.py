#!/usr/bin/env python3
"""The one list of messages (docs/messages.md) against where messages stand: the README's
troubleshooting table and the man page's DIAGNOSTICS must hold exactly its messages, and every
fixed part of each message must still stand in a string literal of the program's sources.

Run with --self-test to see that each check fails on a fault planted in a copy of the texts."""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TABLE = os.path.join(ROOT, "docs", "messages.md")
README = os.path.join(ROOT, "README.md")
MAN_PAGE = os.path.join(ROOT, "packaging", "zentrova.1")
SOURCE_DIRS = ["app", "getvers_lin", "mainhttcptest", "platform"]

PLACEHOLDER = re.compile(r"<[A-Z][A-Z ]*>")
# What may stand around a fixed part in the code but come from a helper (Quoted() adds the
# quotes) or from the box (the final full stop), so it is not looked for.
LOOSE_ENDS = " \"'.,:;"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def code_spans(cell):
    return re.findall(r"`([^`]+)`", cell)


def read_table(text=None):
    """[(group, message)] from the table of docs/messages.md."""
    rows = []
    for line in (read(TABLE) if text is None else text).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 2 or cells[0] in ("group", "---"):
            continue
        spans = code_spans(cells[1])
        if len(spans) == 1 and line.lstrip().startswith("|"):
            rows.append((cells[0], spans[0]))
    return rows


def is_placeholder_only(message):
    return PLACEHOLDER.sub("", message).strip(LOOSE_ENDS) == ""


def pattern(message):
    """A regular expression for the message in which each placeholder is any text."""
    parts = PLACEHOLDER.split(message)
    return re.compile(".+?".join(re.escape(p) for p in parts) + r"\Z", re.S)


def readme_messages(text):
    """The code spans of the first cell of each row of the README's troubleshooting table."""
    section = text.split("\n## Troubleshooting", 1)[1].split("\n## ", 1)[0]
    found = []
    for line in section.splitlines():
        if not line.startswith("| ") or line.startswith("| message") or line.startswith("| ---"):
            continue
        # A cell may hold a "|" inside a code span only if escaped; none does.
        first = line[2:].split(" | ", 1)[0]
        found += code_spans(first)
    return found


TROFF_ESCAPES = [(r"\(dq", '"'), (r"\(aq", "'"), (r"\(em", "\u2014"), (r"\-", "-"),
                 (r"\&", ""), (r"\|", ""), (r"\ ", " "), (r"\e", "\\")]


def troff_text(arguments):
    """The text a man page's `.B` line prints."""
    text = arguments.strip()
    if len(text) >= 2 and text.startswith('"') and text.endswith('"'):
        text = text[1:-1]
    text = re.sub(r"\\f[BIRP]", "", text)
    for escape, plain in TROFF_ESCAPES:
        text = text.replace(escape, plain)
    return text


def man_messages(text):
    """The tag (a `.B` line after `.TP`) of each paragraph of the DIAGNOSTICS section."""
    section = text.split("\n.SH DIAGNOSTICS\n", 1)[1].split("\n.SH ", 1)[0]
    lines = section.splitlines()
    found = []
    for i, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            tag = lines[i + 1]
            if not tag.startswith(".B "):
                found.append("(not a .B tag) " + tag)
            else:
                found.append(troff_text(tag[3:]))
    return found


def match_documented(table, documented, where):
    """Errors: an entry that is no message of the table, or one of the table's left out."""
    errors = []
    matched = set()
    for entry in documented:
        hits = [i for i, (_, message) in enumerate(table)
                if entry == message or (not is_placeholder_only(message)
                                        and pattern(message).match(entry))]
        if len(hits) != 1:
            errors.append(f"{where}: {entry!r} matches {len(hits)} messages of the table")
        matched.update(hits)
    if len(set(documented)) != len(documented):
        twice = sorted({e for e in documented if documented.count(e) > 1})
        errors.append(f"{where}: listed twice: {twice}")
    for i, (_, message) in enumerate(table):
        if i not in matched:
            errors.append(f"{where}: missing {message!r}")
    return errors


def string_literals(source):
    """The string literals of C++ source, adjacent ones joined, escapes decoded."""
    literals = []
    i, n = 0, len(source)
    joining = False
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c == "'":
            i += 1
            while i < n and source[i] != "'":
                i += 2 if source[i] == "\\" else 1
            i += 1
            joining = False
        elif c == '"':
            i += 1
            value = []
            while i < n and source[i] != '"':
                if source[i] == "\\":
                    escaped = source[i + 1]
                    value.append({"n": "\n", "r": "\r", "t": "\t"}.get(escaped, escaped))
                    i += 2
                else:
                    value.append(source[i])
                    i += 1
            i += 1
            if joining:
                literals[-1] += "".join(value)
            else:
                literals.append("".join(value))
            joining = True
        elif c.isspace():
            i += 1
        else:
            i += 1
            joining = False
    return literals


def source_literals():
    literals = []
    for top in SOURCE_DIRS:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    literals += string_literals(read(os.path.join(folder, name)))
    return literals


def missing_fragments(table, literals):
    """Errors: a fixed part of a message that no string literal of the sources holds."""
    errors = []
    for _, message in table:
        for part in PLACEHOLDER.split(message):
            fragment = part.strip(LOOSE_ENDS)
            if fragment and not any(fragment in literal for literal in literals):
                errors.append(f"sources: no literal holds {fragment!r} of {message!r}")
    return errors


def check(table_text, readme_text, man_text, literals):
    table = read_table(table_text)
    errors = [] if table else ["docs/messages.md: no rows read"]
    errors += match_documented(table, readme_messages(readme_text), "README.md")
    errors += match_documented(table, man_messages(man_text), "packaging/zentrova.1")
    errors += missing_fragments(table, literals)
    return errors


def self_test(table_text, readme_text, man_text, literals):
    """Each planted fault must be found; returns what was not."""
    bad_line = "`Unknown picture format.`"
    faults = {
        "message dropped from the README": (table_text, readme_text.replace(
            "| " + bad_line, "| `Unknown picture formats.`", 1), man_text, literals),
        "message dropped from the man page": (table_text, readme_text, man_text.replace(
            ".TP\n.B \"Unknown picture format.\"\n", "", 1), literals),
        "message changed in the code": (table_text, readme_text, man_text, [
            lit.replace("neither a date", "not a date") for lit in literals]),
        "message added to the table only": (table_text + "\n| icon | `Unknown picture size.` |\n",
                                            readme_text, man_text, literals),
    }
    return [name for name, args in faults.items() if not check(*args)]


def main():
    texts = (read(TABLE), read(README), read(MAN_PAGE), source_literals())
    errors = check(*texts)
    for error in errors:
        print("FAIL: " + error, file=sys.stderr)
    if "--self-test" in sys.argv or not errors:
        unseen = self_test(*texts)
        for name in unseen:
            print("FAIL: a planted fault was not found: " + name, file=sys.stderr)
        errors += unseen
    print(f"{len(read_table())} messages checked" if not errors else f"{len(errors)} failures")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
