#!/usr/bin/env python3
"""Tolvane against vsftpd on loopback: both servers, the same files, back to back in one run.

Starts tvnserve and a standalone vsftpd with a temporary configuration, runs every case with
the C++ client (tvn_bench) against both in alternating order, and prints medians with their
spread and the ratio to vsftpd. Usage: bench/run.sh [--rounds N] [--cases a,b] [--markdown F]
"""
import argparse
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
USER, PASSWORD = "bench", "bench-pass"

# name, title, unit, higher is better, target ratio (to vsftpd, or to the raw floor)
CASES = [
    ("retr", "RETR 1 GiB, binary", "MB/s", True, 1.0),
    ("stor", "STOR 256 MiB, binary", "MB/s", True, 1.5),
    ("many", "500 RETRs of 4 KiB, one control connection", "transfers/s", True, 1.5),
    ("list", "LIST of 10,000 files", "s", False, 0.8),
    ("noop", "2,000 NOOP round trips", "µs each", False, None),
    ("concurrent", "100 clients at once, login + RETR 16 MiB", "MB/s", True, 1.5),
    ("idle", "500 idle logged-in sessions, PSS", "KiB/session", False, 1 / 20),
    ("ascii", "RETR 64 MiB text, ASCII type", "MB/s", True, 2.0),
    ("login", "connect + login + QUIT", "ms each", False, None),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Site:
    """The served folder: the same files for both servers."""

    def __init__(self, top, scale):
        self.root = os.path.join(top, "site")
        self.big = int((1 << 30) * scale)
        self.upload = int((256 * MiB) * scale)
        self.text_size = int(64 * MiB * scale)
        self.small_count, self.small_size = 500, 4096
        self.list_count = 10000
        self.shared_size = int(16 * MiB * scale)
        self.clients = 100
        self.idle = 500
        os.makedirs(self.root)
        os.chmod(self.root, 0o755)
        block = os.urandom(MiB)
        self._fill("big.bin", self.big, block)
        self._fill("shared.bin", self.shared_size, block)
        self.text_lines = self._text("text.txt", self.text_size)
        small = os.path.join(self.root, "small")
        os.mkdir(small)
        for i in range(self.small_count):
            with open(os.path.join(small, "f%03d.bin" % i), "wb") as f:
                f.write(block[i : i + self.small_size])
        many = os.path.join(self.root, "list10k")
        os.mkdir(many)
        for i in range(self.list_count):
            with open(os.path.join(many, "entry-%05d.dat" % i), "wb") as f:
                f.write(block[: i % 997])
        # Uploads go to a folder the anonymous user of vsftpd may write to.
        up = os.path.join(self.root, "up")
        os.mkdir(up)
        os.chmod(up, 0o777)
        for dirpath, dirs, files in os.walk(self.root):
            for name in files:
                os.chmod(os.path.join(dirpath, name), 0o644)

    def _fill(self, name, size, block):
        with open(os.path.join(self.root, name), "wb") as f:
            left = size
            while left > 0:
                piece = block[: min(left, len(block))]
                f.write(piece)
                left -= len(piece)

    def _text(self, name, size):
        # Lines of 20 to 120 printable characters, LF-terminated.
        words = [b"tolvane", b"serves", b"a", b"folder", b"over", b"ftp", b"quickly", b"line"]
        lines, out, total, n = 0, [], 0, 0
        while total < size:
            line = b" ".join(words[(n + k) % len(words)] for k in range(3 + n % 17))[:119]
            out.append(line + b"\n")
            total += len(line) + 1
            lines += 1
            n += 1
        data = b"".join(out)[:size]
        if not data.endswith(b"\n"):
            data = data[: data.rindex(b"\n") + 1]
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)
        self.text_size = len(data)
        return data.count(b"\n")


class Server:
    name = ""
    proc = None
    port = 0
    user = password = ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def pids(self):
        """The server's processes: the listener and every session process below it."""
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    children.setdefault(int(fields[1]), []).append(int(entry))
                except OSError:
                    pass
        found, todo = [], [self.proc.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(children.get(pid, []))
        return found

    def memory_kib(self):
        pss = rss = 0
        for pid in self.pids():
            try:
                with open("/proc/%d/smaps_rollup" % pid) as f:
                    for line in f:
                        if line.startswith("Pss:"):
                            pss += int(line.split()[1])
                        elif line.startswith("Rss:"):
                            rss += int(line.split()[1])
            except OSError:
                pass
        return pss, rss

    def cpu_seconds(self):
        """CPU of the listener process, its threads and its reaped session processes."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return sum(int(x) for x in fields[11:15]) / os.sysconf("SC_CLK_TCK")


class Tolvane(Server):
    name = "Tolvane"

    def __init__(self, binary, site, work):
        self.user, self.password = USER, PASSWORD
        self.port = free_port()
        self.log = open(os.path.join(work, "tvnserve.log"), "w")
        self.proc = subprocess.Popen(
            [binary, "--address", "127.0.0.1", "--port", str(self.port), "--root", site.root,
             "--user", "%s=%s" % (USER, PASSWORD)],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_listening(self.port, self.proc, self.log.name)


class Vsftpd(Server):
    name = "vsftpd"

    def __init__(self, binary, site, work):
        self.user, self.password = "anonymous", "bench@"
        self.port = free_port()
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        os.chmod(empty, 0o755)
        conf = os.path.join(work, "vsftpd.conf")
        settings = {
            "listen": "YES", "listen_ipv6": "NO", "background": "NO",
            "listen_address": "127.0.0.1", "listen_port": str(self.port),
            "pasv_enable": "NO", "port_enable": "YES", "connect_from_port_20": "NO",
            "anonymous_enable": "YES", "local_enable": "NO", "no_anon_password": "YES",
            "anon_root": site.root, "write_enable": "YES", "anon_upload_enable": "YES",
            "anon_other_write_enable": "YES", "anon_umask": "022",
            "ascii_download_enable": "YES", "ascii_upload_enable": "YES",
            "max_clients": "0", "max_per_ip": "0", "xferlog_enable": "NO",
            "secure_chroot_dir": empty, "seccomp_sandbox": "NO",
            # Its fastest session start: no new namespaces for every connection.
            "isolate": "NO", "isolate_network": "NO",
        }
        with open(conf, "w") as f:
            f.writelines("%s=%s\n" % item for item in settings.items())
        os.chmod(conf, 0o600)  # vsftpd wants its own user's file
        self.log = open(os.path.join(work, "vsftpd.log"), "w")
        self.proc = subprocess.Popen([binary, conf], stdout=self.log, stderr=subprocess.STDOUT)
        wait_listening(self.port, self.proc, self.log.name)


def wait_listening(port, proc, log):
    for _ in range(200):
        if proc.poll() is not None:
            sys.exit("server exited at start; see %s" % log)
        try:
            with socket.create_connection(("127.0.0.1", port), 0.2) as s:
                s.recv(256)
                return
        except OSError:
            time.sleep(0.05)
    sys.exit("server did not listen; see %s" % log)


class Runner:
    def __init__(self, client, site):
        self.client, self.site = client, site

    def command(self, case, server=None, **args):
        if server:
            args.update(host="127.0.0.1", port=server.port, user=server.user,
                        **{"pass": server.password})
        return [self.client, case] + ["%s=%s" % item for item in args.items()]

    def run(self, case, server=None, **args):
        done = subprocess.run(self.command(case, server, **args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=600)
        try:
            return json.loads(done.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"ok": False, "value": float("nan"),
                    "error": done.stderr.strip() or "tvn_bench %s ended with status %d" % (
                        case, done.returncode)}

    def measure(self, name, server):
        s = self.site
        cpu0 = server.cpu_seconds()
        if name == "retr":
            r = self.run("retr", server, path="big.bin", expect=s.big, type="I")
        elif name == "stor":
            r = self.run("stor", server, path="up/upload.bin", size=s.upload)
            stored = os.path.join(s.root, "up", "upload.bin")
            if r["ok"] and os.path.getsize(stored) != s.upload:
                r.update(ok=False, error="stored %d bytes" % os.path.getsize(stored))
            os.unlink(stored)
        elif name == "many":
            r = self.run("many-retr", server, pattern="small/f%03d.bin", count=s.small_count,
                         expect=s.small_size)
        elif name == "list":
            r = self.run("list", server, path="list10k", expect=s.list_count)
        elif name == "noop":
            r = self.run("noop", server, count=2000)
        elif name == "concurrent":
            r = self.run("concurrent", server, clients=s.clients, path="shared.bin",
                         expect=s.shared_size)
        elif name == "ascii":
            r = self.run("retr", server, path="text.txt", type="A",
                         expect=s.text_size + s.text_lines)
        elif name == "login":
            r = self.run("login", server, count=200)
        elif name == "idle":
            r = self.idle(server)
        r["server_cpu"] = server.cpu_seconds() - cpu0
        return r

    def idle(self, server):
        time.sleep(0.3)  # let sessions of the previous case go
        pss0, rss0 = server.memory_kib()
        proc = subprocess.Popen(self.command("idle", server, sessions=self.site.idle),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = proc.stdout.readline()
        time.sleep(0.5)  # the last sessions' processes settle
        pss1, rss1 = server.memory_kib()
        proc.stdin.close()
        result = json.loads(proc.stdout.read().strip().splitlines()[-1])
        proc.wait()
        n = max(1, int(ready.split()[1]) if ready.startswith("ready") else 0)
        result["value"] = (pss1 - pss0) / n
        result["rss"] = (rss1 - rss0) / n
        if n != self.site.idle:
            result.update(ok=False, error="only %d sessions" % n)
        return result

    def raw(self, name):
        if name == "retr":
            return self.run("raw-stream", bytes=self.site.big)
        if name == "noop":
            return self.run("raw-pingpong", count=2000, reply="200 OK")
        return None


def spread(values):
    return "%s (%s–%s)" % (fmt(statistics.median(values)), fmt(min(values)), fmt(max(values)))


def fmt(v):
    if v != v:
        return "n/a"
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    if abs(v) >= 1:
        return "%.2f" % v
    return "%.3g" % v


def machine():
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
    return "%s, %d CPUs online, %d GiB, Linux %s; vsftpd %s (Debian)" % (
        model, os.cpu_count(), mem, platform.release(), vs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", default=",".join(c[0] for c in CASES))
    parser.add_argument("--scale", type=float, default=1.0,
                        help="file sizes relative to the standard ones (quick trials)")
    # The files sit in the page cache of an ordinary disk file system, as a desktop's do.
    parser.add_argument("--workdir", default=None)
    parser.add_argument("--markdown", help="also write the table to this file")
    parser.add_argument("--json", help="write every raw result to this file")
    opts = parser.parse_args()

    tvnserve = os.path.join(opts.build, "bin", "tvnserve")
    client = os.path.join(opts.build, "bench", "tvn_bench")
    vsftpd = shutil.which("vsftpd") or "/usr/sbin/vsftpd"
    for path in (tvnserve, client, vsftpd):
        if not os.access(path, os.X_OK):
            sys.exit("missing %s (bench/run.sh builds and installs what is needed)" % path)
    wanted = opts.cases.split(",")
    unknown = sorted(set(wanted) - {c[0] for c in CASES})
    if unknown:
        sys.exit("unknown case %s; the cases are %s" % (
            ", ".join(unknown), ",".join(c[0] for c in CASES)))
    cases = [c for c in CASES if c[0] in wanted]

    work = tempfile.mkdtemp(prefix="tvn-bench-", dir=opts.workdir)
    os.chmod(work, 0o755)
    servers = []
    try:
        print("preparing files in %s ..." % work, file=sys.stderr)
        site = Site(work, opts.scale)
        servers = [Tolvane(tvnserve, site, work), Vsftpd(vsftpd, site, work)]
        runner = Runner(client, site)
        results = {c[0]: {"Tolvane": [], "vsftpd": [], "raw": []} for c in cases}
        # A full run takes minutes: every line counts the measurements done and the time so far.
        total, done, start = opts.rounds * len(cases) * len(servers), 0, time.monotonic()
        for rnd in range(opts.rounds):
            order = servers if rnd % 2 == 0 else servers[::-1]
            for name, title, *_ in cases:
                raw = runner.raw(name)
                if raw:
                    results[name]["raw"].append(raw)
                for server in order:
                    r = runner.measure(name, server)
                    results[name][server.name].append(r)
                    done += 1
                    status = "ok" if r.get("ok") else "FAILED: %s" % r.get("error")
                    print("[%d/%d %4.0fs] round %d %-10s %-8s %10s  cpu: client %.2fs server "
                          "%.2fs  %s" % (
                        done, total, time.monotonic() - start,
                        rnd + 1, name, server.name, fmt(r.get("value", float("nan"))),
                        r.get("client_cpu", 0), r.get("server_cpu", 0), status),
                        file=sys.stderr)
        table = render(cases, results, opts.rounds)
        print(table)
        if opts.markdown:
            with open(opts.markdown, "w") as f:
                f.write(table)
        if opts.json:
            with open(opts.json, "w") as f:
                json.dump(results, f, indent=1)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


def render(cases, results, rounds):
    lines = [
        "Machine: %s" % machine(),
        "Medians of %d rounds, (min–max) beside them; ratio = Tolvane ÷ vsftpd of the medians." % rounds,
        "",
        "| case | unit | Tolvane | vsftpd | ratio | target | met | client CPU |",
        "|---|---|---|---|---|---|---|---|",
    ]
    notes = []
    for name, title, unit, higher, target in cases:
        per = results[name]
        tv = [r["value"] for r in per["Tolvane"]]
        vs = [r["value"] for r in per["vsftpd"]]
        ratio = statistics.median(tv) / statistics.median(vs)
        ok = all(r.get("ok") for r in per["Tolvane"])
        vs_ok = all(r.get("ok") for r in per["vsftpd"])
        # The client's share of one core while it measured: far below 100% means it waited.
        cpu = max(r.get("client_cpu", 0) / max(r.get("seconds", 1), 1e-9)
                  for r in per["Tolvane"] + per["vsftpd"] if r.get("seconds"))
        met = "—"
        goal = "—"
        if target is not None:
            goal = ("≥ %.2g×" if higher else "≤ %.2g×") % target
            met = "yes" if ((ratio >= target) if higher else (ratio <= target)) and ok else "no"
        if name == "idle":
            goal = "≤ 1/20"
        lines.append("| %s | %s | %s | %s | %.2f× | %s | %s | %.0f%% |" % (
            title, unit, spread(tv), spread(vs), ratio, goal, met, cpu * 100))
        if name == "idle":
            lines.append("| 500 idle logged-in sessions, RSS | KiB/session | %s | %s | %.2f× | — | — | — |" % (
                spread([r["rss"] for r in per["Tolvane"]]), spread([r["rss"] for r in per["vsftpd"]]),
                statistics.median([r["rss"] for r in per["Tolvane"]]) /
                statistics.median([r["rss"] for r in per["vsftpd"]])))
        if name == "concurrent":
            notes.append("100 clients: failures Tolvane %s, vsftpd %s (per round)." % (
                [r.get("failures", "?") for r in per["Tolvane"]],
                [r.get("failures", "?") for r in per["vsftpd"]]))
        raw = [r["value"] for r in per["raw"]]
        if raw:
            floor = statistics.median(raw)
            what = "raw loopback stream, 1 GiB" if name == "retr" else "raw TCP ping-pong"
            rel = statistics.median(tv) / floor
            if name == "retr":
                t = "≥ 0.9×"
                m = "yes" if rel >= 0.9 else "no"
            else:
                t = "≤ 1.1×"
                m = "yes" if rel <= 1.1 else "no"
            lines.append("| %s (floor) | %s | %s (Tolvane ÷ floor %.2f×) | | | %s | %s | |" % (
                what, unit, spread(raw), rel, t, m))
        for server, good in (("Tolvane", ok), ("vsftpd", vs_ok)):
            if not good:
                errs = {r.get("error") for r in per[server] if not r.get("ok")}
                notes.append("%s %s failed: %s" % (title, server, "; ".join(sorted(errs))))
    return "\n".join(lines + [""] + notes) + "\n"


if __name__ == "__main__":
    main()
