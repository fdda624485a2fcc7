#!/usr/bin/env python3
"""Checks the budgets of scripts/bench against the harness's output.

  check_budgets.py RESULTS

RESULTS holds the harness's "result" and "pair" lines of every comparison. Prints one line a
budget (PASS or MISS) and the figures kept for information (info); exits 1 when a budget is
missed.
"""
import sys

MIB = 1024.0


def read(path):
    results, pairs = {}, {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            values = {k: float(v) for k, v in (x.split("=") for x in fields if "=" in x)}
            if fields[0] == "result":
                results[fields[1]] = values
            elif fields[0] == "pair":
                pairs[(fields[1], fields[2])] = values
    return results, pairs


class Budgets:
    def __init__(self):
        self.missed = 0

    def check(self, what, value, limit, ok, unit=""):
        self.missed += not ok
        print(f"{'PASS' if ok else 'MISS'}  {what}: {value}{unit} (budget {limit})")


def info(what, value):
    print(f"info  {what}: {value}")


def main(path):
    res, pair = read(path)
    budgets = Budgets()
    check = budgets.check

    # The silent run, against the same check as two curl calls, on two kinds of server.
    for first, curl, server in (("zentrova", "curl-script", "nginx"),
                                ("zentrova-twosend", "curl-script-twosend",
                                 "head and body in two sends")):
        r = pair[(first, curl)]["time_ratio"]
        check(f"no-update run / curl -sI && curl -s, time, {server}", f"{r:.2f}", "< 0.8",
              r < 0.8)
    r = pair[("zentrova", "bare-qapplication")]["time_ratio"]
    check("no-update run / bare QApplication, time", f"{r:.2f}", "< 0.5", r < 0.5)
    for other in ("curl-script", "bare-qapplication", "floor"):
        info(f"no-update run / {other}, CPU time (user + system)",
             f"{pair[('zentrova', other)]['cpu_ratio']:.2f}")
    d = pair[("zentrova", "floor")]["rss_diff_kib"] / MIB
    check("no-update run peak memory over the floor", f"{d:.2f}", "<= 3 MiB", d <= 3, " MiB")

    # A publisher's key: the signature's GET on the kept connection, the crypto library
    # loaded and two Ed25519 checks, against the same run without a key.
    t = res["zentrova-signed"]["time_ms"] - res["zentrova"]["time_ms"]
    check("no-update run with a key - without, time", f"{t:.2f}", "<= 1 ms", t <= 1, " ms")
    d = -pair[("zentrova", "zentrova-signed")]["rss_diff_kib"] / MIB
    check("no-update run with a key - without, peak memory", f"{d:.2f}", "<= 1 MiB", d <= 1,
          " MiB")

    # The window, against a bare window with one label, which pays the same font start-up.
    r = pair[("zentrova-window", "text-window")]["time_ratio"]
    check("start to window mapped / bare window with one label", f"{r:.2f}", "<= 1.15",
          r <= 1.15)
    info("start to window mapped / empty bare window",
         f"{pair[('zentrova-window', 'bare-window')]['time_ratio']:.2f}")

    # Few rounds of long runs: the fastest run of each is the steadier estimate of its cost.
    base = res["zentrova"]["time_min_ms"]
    for suffix, kind in (("", "text/xml"), ("-text", "text/plain")):
        per16 = (res["zentrova-16MiB" + suffix]["time_min_ms"] - base) / 16
        per64 = (res["zentrova-64MiB" + suffix]["time_min_ms"] - base) / 64
        lin = per64 / per16
        check(f"64 MiB {kind}: time per MiB at 64 MiB / at 16 MiB", f"{lin:.2f}",
              "<= 1.25 (linear)", lin <= 1.25)
        peak = res["zentrova-64MiB" + suffix]["rss_max_kib"] / MIB
        check(f"64 MiB {kind}: peak memory / body", f"{peak / 64:.2f} ({peak:.0f} MiB)", "< 3",
              peak < 3 * 64)
        p = pair[("zentrova-64MiB" + suffix, "curl-64MiB" + suffix)]
        info(f"64 MiB {kind} / curl -s -o /dev/null",
             f"time {p['time_ratio']:.2f}x, peak memory {p['rss_ratio']:.2f}x")
    return 1 if budgets.missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
