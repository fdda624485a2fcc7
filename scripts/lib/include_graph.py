#!/usr/bin/env python3
"""Checks the program's include graph between folders (run by scripts/lint).

  include_graph.py ROOT

The program's own folders (app, mainhttcptest, getvers_lin) stand on the platform layers
(platform/*); a platform folder never includes a program folder, and no two folders include
each other, directly or round a cycle. Prints the graph, each fault on a line of its own,
and exits 1 when there is one.
"""
import os
import re
import sys

PROGRAM = ("app", "mainhttcptest", "getvers_lin")
LAYERS = ("platform",)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def graph(root):
    """{folder: {folder it includes from}} over the program's sources."""
    edges = {}
    for top in PROGRAM + LAYERS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            here = os.path.relpath(folder, root)
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(folder, name), errors="replace") as f:
                    for included in INCLUDE.findall(f.read()):
                        there = os.path.dirname(included)
                        if there and there != here and os.path.isdir(os.path.join(root, there)):
                            edges.setdefault(here, set()).add(there)
    return edges


def cycle(edges):
    """One cycle of folders as a list, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt] if nxt in path else [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main(root):
    edges = graph(root)
    faults = []
    for here, theres in sorted(edges.items()):
        print(f"include_graph: {here} -> {', '.join(sorted(theres))}")
        if here.startswith(LAYERS):
            faults += [f"{here} includes from {there}, a folder above it"
                       for there in sorted(theres) if there.startswith(PROGRAM)]
    found = cycle(edges)
    if found:
        faults.append("folders include each other: " + " -> ".join(found))
    for fault in faults:
        print(f"include_graph: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
