# SPDX-License-Identifier: MIT
"""Tables (Markdown) and plots (PNG) of a run's results."""
import gzip
import os
import platform
import statistics
import subprocess

PEERS = ("vsftpd", "pure-ftpd")
SERVERS = ("Tolvane",) + PEERS
FLOOR = "floor"
TOP_CALLS = 6  # system calls named per server in the notes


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
    """(name, median) of the peer with the better median; (None, nan) where none has one."""
    got = [(median(per[p], key), p) for p in PEERS if p in per]
    got = [(v, p) for v, p in got if v == v]
    if not got:
        return None, float("nan")
    v, p = max(got) if higher else min(got)
    return p, v


def within_spread(a, b, key="value"):
    """Whether either's range of rounds holds the other's median: the two cannot be told
    apart in this run."""
    def holds(rounds, value):
        got = values(rounds, key)
        return bool(got) and min(got) <= value <= max(got)
    return holds(a, median(b, key)) or holds(b, median(a, key))


def add_cost(results, scale):
    """Gives every result of {case or size: {server: [results]}} its server CPU per unit of
    work ("cost"), in the unit's scale."""
    for per in results.values():
        for rounds in per.values():
            for r in rounds:
                # A case where some clients failed still counts the work of the others.
                if (r.get("ok") or r.get("partial")) and r.get("work") and "server_cpu" in r:
                    r["cost"] = r["server_cpu"] / r["work"] * scale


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


def calls_per_unit(r):
    return r["syscalls"].get("total", 0) / r["work"] if r.get("syscalls") and r.get(
        "work") else float("nan")


def main_table(cases, labels, results, traced, rounds):
    """The speed table and the cost table of the cases, and notes on both."""
    shown = SERVERS + (FLOOR,)
    speed = [
        "Medians of %d rounds, (min–max) beside them; ÷ = Tolvane's median over the better "
        "peer's. Target: at or above the better peer (at or below, for times), or the cost "
        "target met and either's range of rounds holding the other's median." % rounds,
        "",
        "| case | unit | Tolvane | vsftpd | pure-ftpd | floor | ÷ better peer | met | "
        "client CPU |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    cost = [
        "Server CPU per unit of work, for the server's whole process tree (its control group), "
        "medians of the same rounds; system calls per unit of work from one more round under "
        "`strace -c -f`. Target: CPU at or below the better peer's.",
        "",
        "| case | CPU | Tolvane | vsftpd | pure-ftpd | floor | ÷ better peer | met | "
        "calls Tolvane | calls vsftpd | calls pure-ftpd | calls floor |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    notes, calls = [], []
    for name, title, unit, higher, (cost_unit, scale) in cases:
        title = title.format(**labels)
        per = results[name]
        if all(r.get("skipped") for r in per["Tolvane"]):
            notes.append("%s: not run, %s." % (title, per["Tolvane"][0]["error"]))
            continue
        add_cost({name: per}, scale)
        tv = median(per["Tolvane"])
        cheaper, cheaper_cost = better_peer(per, False, "cost")
        cost_ratio = ratio(median(per["Tolvane"], "cost"), cheaper_cost)
        cost_ok = met(cost_ratio, 1.0, False) if cheaper else "—"
        faster, fastest = better_peer(per, higher)
        speed_ratio = ratio(tv, fastest)
        if not faster:
            speed_ok = "—"
        elif met(speed_ratio, 1.0, higher) == "yes":
            speed_ok = "yes"
        elif cost_ok == "yes" and within_spread(per["Tolvane"], per[faster]):
            speed_ok = "yes: cost met, within spread"
        else:
            speed_ok = "no"
        cpu = [r.get("client_cpu", 0) / r["seconds"] for s in SERVERS for r in per[s]
               if r.get("seconds")]
        speed.append("| %s | %s | %s | %s | %s | %.0f%% |" % (
            title, unit, " | ".join(spread(per[s]) for s in shown), times(speed_ratio),
            speed_ok, 100 * max(cpu, default=0)))
        trace = traced.get(name, {})
        cost.append("| %s | %s | %s | %s | %s | %s |" % (
            title, cost_unit, " | ".join(spread(per[s], "cost") for s in shown),
            times(cost_ratio), cost_ok,
            " | ".join(fmt(calls_per_unit(trace[s])) if s in trace and not trace[s].get(
                "skipped") else "—" for s in shown)))
        tops = []
        for server in shown:
            r = trace.get(server, {})
            if r.get("syscalls") and r.get("work"):
                top = sorted(((n, c) for n, c in r["syscalls"].items() if n != "total"),
                             key=lambda item: -item[1])[:TOP_CALLS]
                tops.append("%s %s (%s)" % (server, fmt(calls_per_unit(r)), ", ".join(
                    "%s %s" % (n, fmt(c / r["work"])) for n, c in top)))
        if tops:
            calls.append("%s, calls per %s: %s" % (title, cost_unit.split(" per ")[1],
                                          "; ".join(tops)))
        for server in shown:
            errors = sorted({r.get("error") for r in per[server]
                             if not r.get("ok") and not r.get("skipped")})
            if errors:
                notes.append("%s, %s: %s" % (title, server, "; ".join(errors)))
    if calls:
        calls = ["The most frequent system calls per unit of work in the traced round:", ""] + [
            "- " + c for c in calls]
    return "\n".join(speed + [""] + ["- " + n for n in notes] + [""] + cost + [""] + calls) + "\n"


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


def growth_table(title, size_name, results, columns, judges):
    """columns: (heading, key, show failures); judges: (heading, judge(size, per_server) ->
    (ratio text, met))."""
    head = ["%s %s" % (heading, server) for heading, _, _ in columns for server in SERVERS]
    head += ["%s | met" % heading for heading, _ in judges]
    lines = ["**%s**" % title, "",
             "| %s | %s |" % (size_name, " | ".join(head)),
             "|" + "---|" * (1 + len(columns) * len(SERVERS) + 2 * len(judges))]
    notes = []
    for size, per in results.items():
        cells = [cell(per[server], key, failures) for _, key, failures in columns
                 for server in SERVERS]
        cells += ["%s | %s" % judge(size, per) for _, judge in judges]
        lines.append("| {:,} | {} |".format(size, " | ".join(cells)))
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
