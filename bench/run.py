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
from servers import PureFtpd, Tolvane, Vsftpd
from served_folder import ServedFolder

# name, title, unit, higher is better, target ratio to the better peer (retr and many: see report)
CASES = [
    ("retr", "RETR 1 GiB, binary", "MB/s", True, None),
    ("stor", "STOR 256 MiB, binary", "MB/s", True, 1.0),
    ("many", "500 RETRs of 4 KiB, one control connection", "transfers/s", True, None),
    ("noop", "2,000 NOOP round trips", "µs each", False, 1.0),
    ("ascii", "RETR 64 MiB text, ASCII type", "MB/s", True, 1.0),
    ("login", "connect + login + QUIT", "ms each", False, 1.0),
    ("retr-pasv", "RETR 1 GiB, binary, passive", "MB/s", True, None),
    ("stor-pasv", "STOR 256 MiB, binary, passive", "MB/s", True, 1.0),
    ("many-pasv", "500 RETRs of 4 KiB, passive", "transfers/s", True, None),
    ("retr-tls", "RETR 1 GiB, binary, TLS", "MB/s", True, None),
    ("stor-tls", "STOR 256 MiB, binary, TLS", "MB/s", True, None),
]
GROWTH = {  # case: (full sizes, quick sizes)
    "list": ((1000, 10000, 100000), (1000, 10000)),
    "concurrent": ((10, 100, 1000, 3000), (10, 100, 1000)),
    "idle": ((1000, 10000), (1000,)),
}
HERE = os.path.dirname(os.path.abspath(__file__))


def progress(start, done, total, what, server, r):
    status = "ok" if r.get("ok") else "FAILED: %s" % r.get("error")
    print("[%d/%d %4.0fs] %-22s %-9s %10s  cpu: client %.2fs server %.2fs  %s" % (
        done, total, time.monotonic() - start, what, server.name,
        report.fmt(r.get("value", float("nan"))), r.get("client_cpu", 0),
        r.get("server_cpu", 0), status), file=sys.stderr, flush=True)


def turned(servers, k):
    k %= len(servers)
    return servers[k:] + servers[:k]


def run_all(runner, servers, cases, growth, rounds, growth_rounds):
    results = {c[0]: {s.name: [] for s in servers} | {"raw": []} for c in cases}
    grown = {kind: {size: {s.name: [] for s in servers} for size in sizes}
             for kind, sizes in growth.items()}
    total = len(servers) * (rounds * len(cases) +
                            growth_rounds * sum(len(sizes) for sizes in growth.values()))
    done, start = 0, time.monotonic()
    for rnd in range(rounds):
        for name, *_ in cases:
            raw = runner.raw(name)
            if raw:
                results[name]["raw"].append(raw)
            for server in turned(servers, rnd):
                r = runner.measure(name, server)
                results[name][server.name].append(r)
                done += 1
                progress(start, done, total, "round %d %s" % (rnd + 1, name), server, r)
    for rnd in range(growth_rounds):
        for kind, sizes in growth.items():
            for k, size in enumerate(sizes):
                for server in turned(servers, rnd + k):
                    r = runner.measure(kind, server, size)
                    grown[kind][size][server.name].append(r)
                    done += 1
                    progress(start, done, total, "%s %d" % (kind, size), server, r)
    return results, grown


def growth_report(grown, rounds, plots):
    """The growth tables, and their plots written into the folder plots (None: no plots)."""
    parts = ["Growth: %d round(s) a size; * = the size was not reached in full (see below)."
             % rounds, ""]
    pictures = []
    if "list" in grown:
        parts.append(report.growth_table(
            "LIST of a folder", "entries", grown["list"], [("s", "value", False)],
            report.against_better("value", False, 1.0)))
        pictures.append(("growth-list.png", "LIST of a folder: time", grown["list"], "value",
                         "entries", "seconds", True))
    if "concurrent" in grown:
        table = report.growth_table(
            "Concurrent downloads of 1 MiB, each client logs in and RETRs", "clients",
            grown["concurrent"],
            [("MB/s", "value", True), ("threads", "peak_threads", False),
             ("processes", "peak_processes", False)],
            report.against_better("value", True, 1.0))
        parts.append(table)
        parts.append(report.growth_table(
            "Concurrent downloads: peak memory (PSS, MiB) and the client's CPU", "clients",
            {size: {s: [dict(r, peak_mib=r.get("peak_pss", 0) / 1024,
                             cpu=r.get("client_cpu", 0)) for r in per[s]]
                    for s in per} for size, per in grown["concurrent"].items()},
            [("MiB", "peak_mib", False), ("client CPU s", "cpu", False)],
            report.against_better("peak_mib", False, None)))
        pictures.append(("growth-concurrent.png", "Concurrent downloads: aggregate",
                         grown["concurrent"], "value", "clients", "MB/s", True))
        pictures.append(("growth-concurrent-memory.png", "Concurrent downloads: peak PSS",
                         grown["concurrent"], "peak_pss", "clients", "KiB", True))
    if "idle" in grown:
        parts.append(report.growth_table(
            "Idle logged-in sessions: memory per session (KiB) and a fresh client's NOOP (µs)",
            "sessions", grown["idle"],
            [("PSS", "value", False), ("RSS", "rss", False), ("NOOP", "noop", False),
             ("held", "sessions", False)],
            report.against_better("value", False, 1 / 20, short_peers=True)))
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

    tvnserve = os.path.join(opts.build, "bin", "tvnserve")
    client = os.path.join(opts.build, "bench", "tvn_bench")
    vsftpd = shutil.which("vsftpd") or "/usr/sbin/vsftpd"
    pure = opts.pure_ftpd or os.path.join(opts.build, "pure-ftpd")
    for path in (tvnserve, client, vsftpd, os.path.join(pure, "usr/sbin/pure-ftpd")):
        if not os.access(path, os.X_OK):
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
        site = ServedFolder(work, scale, growth.get("list", ()))
        # One by one, so that those started are stopped when a later one cannot start.
        for start, program in ((Tolvane, tvnserve), (Vsftpd, vsftpd), (PureFtpd, pure)):
            servers.append(start(program, site, work))
        results, grown = run_all(Runner(client, site), servers, cases, growth, rounds,
                                 opts.growth_rounds)
        # Only a run of every case at the standard sizes stands for the results.
        readme = not (opts.quick or opts.no_readme or opts.scale) and set(wanted) == set(known)
        text = "\n".join([
            "Machine: %s; descriptor limit %d for the client and every server." % (
                report.machine(pure), hard),
            "",
            report.main_table(cases, results, rounds),
            growth_report(grown, opts.growth_rounds, HERE if readme else None),
        ])
        print(text)
        if opts.markdown:
            with open(opts.markdown, "w") as f:
                f.write(text)
        if opts.json:
            with open(opts.json, "w") as f:
                json.dump({"cases": results, "growth": grown}, f, indent=1)
        if readme:
            write_readme(os.path.join(HERE, "README.md"), text)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
