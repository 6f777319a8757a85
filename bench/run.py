#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tolvane against vsftpd and pure-ftpd on loopback: the same files, side by side in one run.

Starts tvnserve and both peers, runs every case with the C++ client (tvn_bench) against all
three in an order that turns between rounds, then the growth cases (LIST size, concurrent
downloads, idle sessions), and prints medians with their spread and the ratios to the peers.
A full run writes its tables and plots into bench/README.md. Usage: bench/run.sh --help
"""
import argparse
import json
import os
import resource
import shutil
import sys
import tempfile
import time

import report
from measure import Runner
from servers import Floor, PureFtpd, Tolvane, Vsftpd
from served_folder import ServedFolder

# name, title (sizes filled in from the served folder), unit, higher is better, and the cost:
# the unit of work the server's CPU time and system calls are counted per, and its scale.
PER_GIB, PER_FILE = ("ms per GiB", 1e3), ("µs per file", 1e6)
CASES = [
    ("retr", "RETR {big}, binary", "MB/s", True, PER_GIB),
    ("stor", "STOR {upload}, binary", "MB/s", True, PER_GIB),
    ("many", "{small_count} RETRs of {small}, one control connection", "transfers/s", True,
     PER_FILE),
    ("noop", "2,000 NOOP round trips", "µs each", False, ("µs per NOOP", 1e6)),
    ("ascii", "RETR {text} text, ASCII type", "MB/s", True, PER_GIB),
    ("login", "connect + login + QUIT", "ms each", False, ("µs per session", 1e6)),
    ("retr-pasv", "RETR {big}, binary, passive", "MB/s", True, PER_GIB),
    ("stor-pasv", "STOR {upload}, binary, passive", "MB/s", True, PER_GIB),
    ("many-pasv", "{small_count} RETRs of {small}, passive", "transfers/s", True, PER_FILE),
    ("retr-tls", "RETR {big}, binary, TLS", "MB/s", True, PER_GIB),
    ("stor-tls", "STOR {upload}, binary, TLS", "MB/s", True, PER_GIB),
] + [
    ("mirror-%s%d%s" % (way, parallel, tls), "lftp mirror %s, parallel %d%s: {%s}" % (
        way, parallel, ", TLS" if tls else "", "tls_tree" if tls else "tree"), "s", False,
     ("s per mirror", 1))
    for tls in ("", "-tls") for way in ("down", "up") for parallel in (1, 4)
]
# A mirror at parallel 4 makes the calls of one at parallel 1, and its traced round would
# take minutes more.
UNTRACED = {"mirror-down4", "mirror-up4"}
GROWTH = {  # case: (full sizes, quick sizes)
    "list": ((1000, 10000, 100000), (1000, 10000)),
    "concurrent": ((10, 100, 1000, 3000), (10, 100, 1000)),
    "idle": ((1000, 10000), (1000,)),
}
# The growth cases' cost: per listing, per download, per session (its login).
GROWTH_COST = {"list": ("ms per listing", 1e3), "concurrent": ("ms per download", 1e3),
               "idle": ("µs per session", 1e6)}
HERE = os.path.dirname(os.path.abspath(__file__))


def progress(start, done, total, what, server, r):
    if r.get("skipped"):
        return
    status = "ok" if r.get("ok") else "FAILED: %s" % r.get("error")
    print("[%d/%d %4.0fs] %-22s %-9s %10s  cpu: client %.2fs server %.2fs  %s" % (
        done, total, time.monotonic() - start, what, server.name,
        report.fmt(r.get("value", float("nan"))), r.get("client_cpu", 0),
        r.get("server_cpu", 0), status), file=sys.stderr, flush=True)


def turned(servers, k):
    k %= len(servers)
    return servers[k:] + servers[:k]


def run_all(runner, servers, cases, growth, rounds, growth_rounds, trace):
    results = {c[0]: {s.name: [] for s in servers} for c in cases}
    traced = {c[0]: {} for c in cases}
    whole = [s for s in servers if s.cases is None]  # the floor has no growth cases
    grown = {kind: {size: {s.name: [] for s in whole} for size in sizes}
             for kind, sizes in growth.items()}
    served = sum(s.serves(c[0]) for c in cases for s in servers)
    untraced = sum(s.serves(c[0]) for c in cases for s in servers if c[0] in UNTRACED)
    total = served * (rounds + trace) - untraced * trace + len(whole) * growth_rounds * sum(
        len(sizes) for sizes in growth.values())
    done, start = 0, time.monotonic()
    for rnd in range(rounds):
        for name, *_ in cases:
            for server in turned(servers, rnd):
                r = runner.measure(name, server)
                results[name][server.name].append(r)
                done += server.serves(name)
                progress(start, done, total, "round %d %s" % (rnd + 1, name), server, r)
    for name, *_ in cases if trace else ():
        if name in UNTRACED:
            continue
        for server in servers:
            r = runner.traced(name, server)
            traced[name][server.name] = r
            done += server.serves(name)
            progress(start, done, total, "traced %s" % name, server, r)
    for rnd in range(growth_rounds):
        for kind, sizes in growth.items():
            for k, size in enumerate(sizes):
                for server in turned(whole, rnd + k):
                    r = runner.measure(kind, server, size)
                    grown[kind][size][server.name].append(r)
                    done += 1
                    progress(start, done, total, "%s %d" % (kind, size), server, r)
    return results, traced, grown


def growth_report(grown, rounds, plots):
    """The growth tables, and their plots written into the folder plots (None: no plots)."""
    if not grown:
        return ""
    parts = ["Growth: %d round(s) a size; * = the size was not reached in full (see below)."
             % rounds, ""]
    pictures = []
    for kind, per_size in grown.items():
        report.add_cost(per_size, GROWTH_COST[kind][1])
    cost = report.against_better("cost", False, 1.0)
    if "list" in grown:
        parts.append(report.growth_table(
            "LIST of a folder; server CPU %s" % GROWTH_COST["list"][0], "entries",
            grown["list"], [("s", "value", False), ("CPU", "cost", False)],
            [("÷ better peer", report.against_better("value", False, 1.0)),
             ("CPU ÷ better peer", cost)]))
        pictures.append(("growth-list.png", "LIST of a folder: time", grown["list"], "value",
                         "entries", "seconds", True))
    if "concurrent" in grown:
        table = report.growth_table(
            "Concurrent downloads of 1 MiB, each client logs in and RETRs; server CPU %s" %
            GROWTH_COST["concurrent"][0], "clients", grown["concurrent"],
            [("MB/s", "value", True), ("CPU", "cost", False), ("threads", "peak_threads", False),
             ("processes", "peak_processes", False)],
            [("÷ better peer", report.against_better("value", True, 1.0)),
             ("CPU ÷ better peer", cost)])
        parts.append(table)
        parts.append(report.growth_table(
            "Concurrent downloads: peak memory (PSS, MiB) and the client's CPU", "clients",
            {size: {s: [dict(r, peak_mib=r.get("peak_pss", 0) / 1024,
                             cpu=r.get("client_cpu", 0)) for r in per[s]]
                    for s in per} for size, per in grown["concurrent"].items()},
            [("MiB", "peak_mib", False), ("client CPU s", "cpu", False)],
            [("÷ better peer", report.against_better("peak_mib", False, None))]))
        pictures.append(("growth-concurrent.png", "Concurrent downloads: aggregate",
                         grown["concurrent"], "value", "clients", "MB/s", True))
        pictures.append(("growth-concurrent-memory.png", "Concurrent downloads: peak PSS",
                         grown["concurrent"], "peak_pss", "clients", "KiB", True))
    if "idle" in grown:
        parts.append(report.growth_table(
            "Idle logged-in sessions: memory per session (KiB), a fresh client's NOOP (µs), "
            "server CPU %s" % GROWTH_COST["idle"][0], "sessions", grown["idle"],
            [("PSS", "value", False), ("RSS", "rss", False), ("NOOP", "noop", False),
             ("CPU", "cost", False), ("held", "sessions", False)],
            [("PSS ÷ better peer", report.against_better("value", False, 1 / 20,
                                                          short_peers=True)),
             ("CPU ÷ better peer", report.against_better("cost", False, 1.0,
                                                          short_peers=True))]))
        pictures.append(("growth-idle.png", "Idle sessions: PSS per session", grown["idle"],
                         "value", "sessions", "KiB per session", True))
    if plots:
        for name, title, data, key, size_name, unit, logy in pictures:
            report.plot(os.path.join(plots, name), title, data, key, size_name, unit, logy)
        parts.append(" ".join("![%s](%s)" % (p[1], p[0]) for p in pictures))
    return "\n".join(parts) + "\n"


def write_readme(path, text):
    begin, end = "<!-- results -->", "<!-- /results -->"
    with open(path) as f:
        old = f.read()
    a, b = old.index(begin) + len(begin), old.index(end)
    with open(path, "w") as f:
        f.write(old[:a] + "\n" + text + old[b:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"))
    parser.add_argument("--pure-ftpd", default=None, help="the unpacked pure-ftpd package")
    parser.add_argument("--quick", action="store_true",
                        help="one round, smaller files and sizes: a look in a few minutes")
    parser.add_argument("--rounds", type=int, default=None)
    parser.add_argument("--growth-rounds", type=int, default=1)
    parser.add_argument("--no-trace", action="store_true",
                        help="leave out the round that counts the servers' system calls")
    parser.add_argument("--cases", default=",".join([c[0] for c in CASES] + list(GROWTH)))
    parser.add_argument("--scale", type=float, default=None,
                        help="file sizes relative to the standard ones")
    # The files sit in the page cache of an ordinary disk file system, as a desktop's do.
    parser.add_argument("--workdir", default=None)
    parser.add_argument("--markdown", help="also write the tables to this file")
    parser.add_argument("--json", help="write every raw result to this file")
    parser.add_argument("--no-readme", action="store_true",
                        help="do not write bench/README.md (a quick run, a subset of the "
                        "cases or another scale never does)")
    opts = parser.parse_args()
    opts.build = os.path.abspath(opts.build)  # pure-ftpd leaves the folder it started in
    rounds = opts.rounds or (1 if opts.quick else 3)
    scale = opts.scale or (0.25 if opts.quick else 1.0)
    tree_scale = 0.1 if opts.quick else 1.0

    tvnserve = os.path.join(opts.build, "bin", "tvnserve")
    client = os.path.join(opts.build, "bench", "tvn_bench")
    vsftpd = shutil.which("vsftpd") or "/usr/sbin/vsftpd"
    pure = opts.pure_ftpd or os.path.join(opts.build, "pure-ftpd")
    for path in (tvnserve, client, vsftpd, os.path.join(pure, "usr/sbin/pure-ftpd"),
                 shutil.which("lftp"), shutil.which("strace")):
        if not path or not os.access(path, os.X_OK):
            sys.exit("missing %s (bench/run.sh builds and installs what is needed)" % path)
    wanted = opts.cases.split(",")
    known = [c[0] for c in CASES] + list(GROWTH)
    unknown = sorted(set(wanted) - set(known))
    if unknown:
        sys.exit("unknown case %s; the cases are %s" % (", ".join(unknown), ",".join(known)))
    cases = [c for c in CASES if c[0] in wanted]
    growth = {k: v[1 if opts.quick else 0] for k, v in GROWTH.items() if k in wanted}

    # Thousands of sessions need as many descriptors, in the client and in every server.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    work = tempfile.mkdtemp(prefix="tvn-bench-", dir=opts.workdir)
    os.chmod(work, 0o755)
    servers = []
    try:
        print("preparing files in %s ..." % work, file=sys.stderr)
        mirrored = any(c[0].startswith("mirror") for c in cases)
        site = ServedFolder(work, scale, growth.get("list", ()), tree_scale if mirrored else 0)
        # One by one, so that those started are stopped when a later one cannot start.
        for start, program in ((Tolvane, tvnserve), (Vsftpd, vsftpd), (PureFtpd, pure),
                               (Floor, client)):
            servers.append(start(program, site, work))
        results, traced, grown = run_all(Runner(client, site, work), servers, cases, growth,
                                         rounds, opts.growth_rounds, not opts.no_trace)
        # Only a run of every case at the standard sizes stands for the results.
        readme = not (opts.quick or opts.no_readme or opts.scale) and set(wanted) == set(known)
        text = "\n".join([
            "Machine: %s; descriptor limit %d for the client and every server." % (
                report.machine(pure), hard),
            "",
            report.main_table(cases, site.labels(), results, traced, rounds),
            growth_report(grown, opts.growth_rounds, HERE if readme else None),
        ])
        print(text)
        if opts.markdown:
            with open(opts.markdown, "w") as f:
                f.write(text)
        if opts.json:
            with open(opts.json, "w") as f:
                json.dump({"cases": results, "traced": traced, "growth": grown}, f, indent=1)
        if readme:
            write_readme(os.path.join(HERE, "README.md"), text)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
