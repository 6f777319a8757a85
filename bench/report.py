# SPDX-License-Identifier: MIT
"""Tables (Markdown) and plots (PNG) of a run's results."""
import gzip
import os
import platform
import statistics
import subprocess

PEERS = ("vsftpd", "pure-ftpd")
SERVERS = ("Tolvane",) + PEERS


def fmt(v):
    if v is None or v != v:
        return "n/a"
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    if abs(v) >= 1:
        return "%.2f" % v
    return "%.3g" % v


def times(v):
    """A ratio as shown: "1.2×", or "—" where there is none."""
    return "—" if v is None or v != v else fmt(v) + "×"


def values(results, key="value"):
    return [r[key] for r in results if r.get("ok") and r.get(key) == r.get(key)]


def median(results, key="value"):
    got = values(results, key)
    return statistics.median(got) if got else float("nan")


def spread(results, key="value"):
    got = values(results, key)
    if results and all(r.get("skipped") for r in results):
        return "—"
    if not got:
        return "failed"
    if len(got) == 1:
        return fmt(got[0])
    return "%s (%s–%s)" % (fmt(statistics.median(got)), fmt(min(got)), fmt(max(got)))


def better_peer(per, higher, key="value"):
    got = [median(per[p], key) for p in PEERS]
    got = [v for v in got if v == v]
    if not got:
        return float("nan")
    return max(got) if higher else min(got)


def ratio(a, b):
    return a / b if b and a == a and b == b else float("nan")


def package_version(tree, package):
    """The version in an unpacked package's Debian changelog ("pkg (1.0-2) unstable; ...")."""
    path = os.path.join(tree, "usr/share/doc", package, "changelog.Debian.gz")
    try:
        with gzip.open(path, "rt") as f:
            return f.readline().split("(", 1)[1].split(")", 1)[0]
    except (OSError, IndexError):
        return "unknown"


def machine(pure_tree):
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) // (1024 * 1024)
    vs = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "vsftpd"],
                        stdout=subprocess.PIPE, text=True).stdout
    return "%s, %d CPUs online, %d GiB, Linux %s; vsftpd %s (Debian), pure-ftpd %s (Debian)" % (
        model, os.cpu_count(), mem, platform.release(), vs, package_version(pure_tree, "pure-ftpd"))


def met(value, target, higher):
    if value != value:
        return "no"
    return "yes" if (value >= target if higher else value <= target) else "no"


def main_table(cases, results, rounds):
    lines = [
        "Medians of %d rounds, (min–max) beside them; ÷ = Tolvane's median over the peer's; the "
        "target is against the better peer." % rounds,
        "",
        "| case | unit | Tolvane | vsftpd | pure-ftpd | ÷ vsftpd | ÷ pure-ftpd | target | met | "
        "client CPU |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    notes = []
    for name, title, unit, higher, target in cases:
        per = results[name]
        if all(r.get("skipped") for r in per["Tolvane"]):
            notes.append("%s: not run, %s." % (title, per["Tolvane"][0]["error"]))
            continue
        tv = median(per["Tolvane"])
        goal, ok = "—", "—"
        # Every server's 1 GiB RETR is bound by the kernel's zero-copy path: its target is the
        # raw loopback stream, measured once for both modes.
        floor = per["raw"] or (results["retr"]["raw"] if name == "retr-pasv" and "retr" in results
                               else [])
        if name.startswith("retr") and floor:
            goal = "≥ 0.9× raw stream"
            ok = met(ratio(tv, statistics.median(r["value"] for r in floor)), 0.9, True)
        elif name in ("many", "many-pasv"):
            goal = "≥ 1.5× vsftpd, ≥ 1× pure-ftpd"
            ok = "yes" if met(ratio(tv, median(per["vsftpd"])), 1.5, True) == "yes" and met(
                ratio(tv, median(per["pure-ftpd"])), 1.0, True) == "yes" else "no"
        elif target is not None:
            goal = ("≥ %.2g× better peer" if higher else "≤ %.2g× better peer") % target
            ok = met(ratio(tv, better_peer(per, higher)), target, higher)
        cpu = [r.get("client_cpu", 0) / r["seconds"] for s in SERVERS for r in per[s]
               if r.get("seconds")]
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %.0f%% |" % (
            title, unit, spread(per["Tolvane"]), spread(per["vsftpd"]), spread(per["pure-ftpd"]),
            times(ratio(tv, median(per["vsftpd"]))), times(ratio(tv, median(per["pure-ftpd"]))),
            goal, ok, 100 * max(cpu, default=0)))
        if per["raw"]:
            rel = ratio(tv, statistics.median(r["value"] for r in per["raw"]))
            what = "raw loopback stream, 1 GiB" if name == "retr" else "raw TCP ping-pong"
            goal, ok = ("≥ 0.9× floor", met(rel, 0.9, True)) if name == "retr" else (
                "≤ 1.1× floor", met(rel, 1.1, False))
            lines.append("| %s (floor) | %s | %s (Tolvane ÷ floor %s×) | | | | | %s | %s | |" % (
                what, unit, spread(per["raw"]), fmt(rel), goal, ok))
        for server in SERVERS:
            errors = sorted({r.get("error") for r in per[server] if not r.get("ok")})
            if errors:
                notes.append("%s, %s: %s" % (title, server, "; ".join(errors)))
    return "\n".join(lines + [""] + ["- " + n for n in notes]) + "\n"


def cell(per, key="value", failures=False):
    """The median of a server's rounds at one size, and how its sizes fell short."""
    if not per:
        return "—"
    got = [r[key] for r in per if key in r and r[key] == r[key]]
    text = fmt(statistics.median(got)) if got else "failed"
    short = [r.get("error") for r in per if not r.get("ok") and r.get("error")]
    if failures:
        text += " (%s failed)" % "/".join(str(r.get("failures", "?")) for r in per)
    elif short and got:
        text += "*"
    return text


def growth_table(title, size_name, results, columns, judge):
    """columns: (heading, key, show failures); judge(per_server) -> (ratio text, met)."""
    head = ["%s %s" % (heading, server) for heading, _, _ in columns for server in SERVERS]
    lines = ["**%s**" % title, "",
             "| %s | %s | ÷ better peer | met |" % (size_name, " | ".join(head)),
             "|" + "---|" * (3 + len(head))]
    notes = []
    for size, per in results.items():
        cells = [cell(per[server], key, failures) for _, key, failures in columns
                 for server in SERVERS]
        shown, ok = judge(size, per)
        lines.append("| {:,} | {} | {} | {} |".format(size, " | ".join(cells), shown, ok))
        for server in SERVERS:
            for error in sorted({r.get("error") for r in per[server] if r.get("error")}):
                notes.append("%s at %s, %s: %s" % (title, "{:,}".format(size), server, error))
    return "\n".join(lines + [""] + ["- " + n for n in notes]) + "\n"


def against_better(key, higher, target, short_peers=False):
    """A judge: Tolvane's median over the better peer's, against target (None: no target), and
    no failure. A peer that fell short (a cut list, refused clients) is no measure to be held
    to, unless short_peers: a figure per session holds at the size it reached."""
    def judge(size, per):
        tv = median_any(per["Tolvane"], key)
        peers = [median_any([x for x in per[p] if short_peers or x.get("ok")], key)
                 for p in PEERS]
        peers = [v for v in peers if v == v]
        best = (max(peers) if higher else min(peers)) if peers else float("nan")
        r = ratio(tv, best)
        whole = all(x.get("ok") for x in per["Tolvane"])
        if target is None:
            return times(r), "—"
        return times(r), met(r, target, higher) if whole else "no"
    return judge


def median_any(per, key="value"):
    got = [r[key] for r in per if key in r and r[key] == r[key]]
    return statistics.median(got) if got else float("nan")


def plot(path, title, results, key, xlabel, ylabel, logy=False):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(6, 3.6), dpi=100)
    for server, marker in zip(SERVERS, "os^"):
        xs, ys = [], []
        for size in results:
            got = median_any(results[size][server], key)
            if got == got:
                xs.append(size)
                ys.append(got)
        if xs:
            ax.plot(xs, ys, marker=marker, label=server)
    ax.set_xscale("log")
    if logy:
        ax.set_yscale("log")
    ax.set_title(title)
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return os.path.basename(path)
