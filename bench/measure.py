# SPDX-License-Identifier: MIT
"""Runs one case against one server with the C++ client (or lftp, for the mirrors) and returns
its result as a dict: the value, its wall time, the client's and the server's CPU time, the
work done in the case's unit of cost, and from a traced round the system calls."""
import json
import os
import re
import shutil
import signal
import subprocess
import threading
import time

# Each thread or process is one task of the kernel's pid space, which this shared machine's
# other work needs too: a size that would take more tasks than this is cut to what fits.
TASK_BUDGET = 12000
IDLE_CLIENTS = 4  # client processes that open the idle sessions between them
GiB = 1 << 30
NOOPS, LOGINS = 2000, 200


def free_tasks():
    with open("/proc/sys/kernel/pid_max") as f:
        pid_max = int(f.read())
    with open("/proc/loadavg") as f:
        running = int(f.read().split()[3].split("/")[1])
    return min(TASK_BUDGET, (pid_max - running) // 2)


class Sampler(threading.Thread):
    """Samples the server's footprint until stopped and keeps the peaks."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server, self.done = server, threading.Event()
        self.pss = self.processes = self.threads = 0

    def run(self):
        while not self.done.is_set():
            pss, _, processes, threads = self.server.footprint()
            self.pss = max(self.pss, pss)
            self.processes = max(self.processes, processes)
            self.threads = max(self.threads, threads)
            self.done.wait(0.05)

    def stop(self):
        self.done.set()
        self.join()


def traced_by(pid, tracer):
    """True once every thread of pid is traced by tracer (or pid has ended)."""
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                if "TracerPid:\t%d\n" % tracer not in f.read():
                    return False
    except OSError:
        pass
    return True


def strace_counts(path):
    """{system call: calls} from the summary of `strace -c`, with the sum under "total"."""
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(fields) in (5, 6) and re.fullmatch(r"[\d.]+", fields[0]):
                counts[fields[-1]] = int(fields[3])
    return counts


def tree_size(folder):
    """(files, bytes) under folder."""
    files = size = 0
    for dirpath, _, names in os.walk(folder):
        files += len(names)
        size += sum(os.path.getsize(os.path.join(dirpath, n)) for n in names)
    return files, size


class Runner:
    def __init__(self, client, site, work):
        self.client, self.site, self.work = client, site, work
        self.tasks_per_session = {}  # measured at the smaller idle size, per server
        self.encrypted = False  # the case at hand runs under TLS (AUTH TLS, PROT P)

    def command(self, case, server=None, **args):
        if server:
            args.update(host="127.0.0.1", port=server.port, user=server.user,
                        **{"pass": server.password})
        return [self.client, case] + ["%s=%s" % item for item in args.items()]

    def run(self, case, server=None, **args):
        if server and self.encrypted:
            args["tls"] = 1
        done = subprocess.run(self.command(case, server, **args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=900)
        return self.parse(done.stdout, done.stderr, case, done.returncode)

    @staticmethod
    def parse(stdout, stderr, case, status):
        try:
            return json.loads(stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"ok": False, "value": float("nan"),
                    "error": (stderr or "").strip() or "tvn_bench %s ended with status %d" % (
                        case, status)}

    def measure(self, name, server, size=None):
        self.encrypted = name.endswith("-tls")
        base = name[: -len("-tls")] if self.encrypted else name
        mode = "passive" if base.endswith("-pasv") else "active"
        base = base[: -len("-pasv")] if base.endswith("-pasv") else base
        if not server.serves(name):
            return {"ok": False, "value": float("nan"), "skipped": True,
                    "error": "not a case of the floor"}
        if mode == "passive" and not server.passive:
            return {"ok": False, "value": float("nan"), "skipped": True,
                    "error": "no passive mode in this build"}
        if self.encrypted and not server.tls:
            return {"ok": False, "value": float("nan"), "skipped": True,
                    "error": "not set up with TLS here"}
        server.settle()
        cpu0 = server.cpu_seconds()
        mirror = re.fullmatch(r"mirror-(down|up)(\d+)", base)
        if mirror:
            r = self._mirror(server, mirror.group(1), int(mirror.group(2)))
        else:
            r = getattr(self, "_" + base)(server, mode, size)
        server.settle()
        r["server_cpu"] = server.cpu_seconds() - cpu0
        return r

    def traced(self, name, server, size=None):
        """One more round of the case with every system call of the server counted; its
        times are not results, since tracing slows each call."""
        out = os.path.join(self.work, "strace-%s-%s.txt" % (server.name, name))
        server.settle()
        argv = ["strace", "-c", "-f", "-q", "-o", out]
        for pid in server.pids():
            argv += ["-p", str(pid)]
        tracer = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if all(traced_by(pid, tracer.pid) for pid in server.pids()):
                break
            time.sleep(0.05)
        r = self.measure(name, server, size)
        tracer.send_signal(signal.SIGINT)
        try:
            tracer.wait(60)
        except subprocess.TimeoutExpired:
            tracer.kill()
            tracer.wait()
        r["syscalls"] = strace_counts(out) if os.path.exists(out) else {}
        return r

    # --- the cases of the main table ---

    def _retr(self, server, mode, size):
        s = self.site
        r = self.run("retr", server, path="big.bin", expect=s.big, type="I", mode=mode)
        return dict(r, work=s.big / GiB)

    def _stor(self, server, mode, size):
        s = self.site
        r = dict(self.run("stor", server, path="up/upload.bin", size=s.upload, mode=mode),
                 work=s.upload / GiB)
        stored = os.path.join(s.root, "up", "upload.bin")
        if r["ok"] and os.path.getsize(stored) != s.upload:
            r.update(ok=False, error="stored %d bytes" % os.path.getsize(stored))
        if os.path.exists(stored):
            os.unlink(stored)
        return r

    def _many(self, server, mode, size):
        s = self.site
        r = self.run("many-retr", server, pattern="small/f%03d.bin", count=s.small_count,
                     expect=s.small_size, mode=mode)
        return dict(r, work=s.small_count)

    def _noop(self, server, mode, size):
        return dict(self.run("noop", server, count=NOOPS), work=NOOPS)

    def _ascii(self, server, mode, size):
        s = self.site
        r = self.run("retr", server, path="text.txt", type="A", expect=s.text_size + s.text_lines)
        if r.get("error") == "received %d bytes" % s.text_size:
            r["error"] = "sends the text unconverted"
        return dict(r, work=s.text_size / GiB)

    def _login(self, server, mode, size):
        return dict(self.run("login", server, count=LOGINS), work=LOGINS)

    def _mirror(self, server, direction, parallel):
        """lftp mirrors the tree down into a local folder, or up into a new remote one."""
        s = self.site
        tree = s.tls_tree if self.encrypted else s.tree
        local = os.path.join(self.work, "mirrored")
        uploaded = os.path.join(s.root, "up", "mirrored")
        for folder in (local, uploaded):
            shutil.rmtree(folder, ignore_errors=True)
        settings = ["set cmd:fail-exit yes", "set net:max-retries 2", "set net:timeout 60",
                    "set net:reconnect-interval-base 1", "set ftp:passive-mode yes",
                    "set ftp:ssl-allow %s" % ("yes" if self.encrypted else "no")]
        if self.encrypted:
            settings += ["set ftp:ssl-force yes", "set ftp:ssl-protect-data yes",
                         "set ftp:ssl-protect-list yes", "set ssl:verify-certificate no"]
        login = "open -u %s,%s -p %d 127.0.0.1" % (server.user, server.password, server.port)
        if direction == "down":
            mirror, target = "mirror --parallel=%d %s %s" % (parallel, tree.name, local), local
        else:
            mirror = "mirror -R --no-perms --parallel=%d %s /up/mirrored" % (
                parallel, os.path.join(s.root, tree.name))
            target = uploaded
        before = os.times()
        start = time.monotonic()
        done = subprocess.run(["lftp", "-c", "; ".join(settings + [login, mirror])],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=1800)
        seconds = time.monotonic() - start
        after = os.times()
        got = tree_size(target)
        r = {"ok": done.returncode == 0 and got == (tree.files, tree.bytes),
             "value": seconds, "seconds": seconds, "work": 1,
             "client_cpu": after.children_user + after.children_system -
             before.children_user - before.children_system}
        if not r["ok"]:
            r["error"] = "mirrored %d files, %d bytes of %d, %d: %s" % (
                got[0], got[1], tree.files, tree.bytes,
                (done.stdout.strip().splitlines() or ["lftp ended with %d" % done.returncode])[-1])
        for folder in (local, uploaded):
            shutil.rmtree(folder, ignore_errors=True)
        return r

    # --- the growth cases ---

    def _list(self, server, mode, size):
        r = self.run("list", server, path=self.site.list_folder(size), expect=size)
        return dict(r, work=1)

    def _concurrent(self, server, mode, clients):
        sampler = Sampler(server)
        sampler.start()
        # A connection the server never answers (a full accept queue) fails after 20 s
        # instead of holding the whole case for the usual minute.
        r = self.run("concurrent", server, clients=clients, path="shared.bin",
                     expect=self.site.shared_size, wait=20)
        sampler.stop()
        r.update(peak_pss=sampler.pss, peak_processes=sampler.processes,
                 peak_threads=sampler.threads, work=clients - r.get("failures", 0),
                 partial=True)
        return r

    def _idle(self, server, mode, sessions):
        wanted = sessions
        per = self.tasks_per_session.get(server.name)
        if per and sessions * per > free_tasks():
            sessions = int(free_tasks() / per)
        share = [sessions // IDLE_CLIENTS + (i < sessions % IDLE_CLIENTS)
                 for i in range(IDLE_CLIENTS)]
        clients = [subprocess.Popen(self.command("idle", server, sessions=n, wait=20),
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
                   for n in share if n > 0]
        for c in clients:
            c.stdout.readline()  # "started": its libraries are mapped
        # The sessions of the previous case go, and the threads that served them (Tolvane's
        # idle workers end after 2 s): memory they free meanwhile would count against the
        # sessions. Measured once the server's tasks have stayed the same for 2.5 s (at most 10 s).
        pss0, rss0, procs0, threads0 = server.footprint()
        steady = 0
        for _ in range(20):
            time.sleep(0.5)
            before = (procs0, threads0)
            pss0, rss0, procs0, threads0 = server.footprint()
            steady = steady + 1 if (procs0, threads0) == before else 0
            if steady == 5:
                break
        for c in clients:
            c.stdin.write("go\n")
            c.stdin.flush()
        held = 0
        for c in clients:
            ready = c.stdout.readline()
            held += int(ready.split()[1]) if ready.startswith("ready") else 0
        time.sleep(0.5)  # the last sessions' processes settle
        pss1, rss1, procs1, threads1 = server.footprint()
        noop = self.run("noop", server, count=500)
        results = []
        for c in clients:
            out, err = c.communicate()  # closing its input lets the client go
            results.append(self.parse(out, err, "idle", c.returncode))
        n = max(1, held)
        tasks = (procs1 - procs0 + threads1 - threads0) / n
        if held == sessions and held >= 500:
            self.tasks_per_session[server.name] = max(tasks, 0.01)
        r = {"ok": held == wanted and all(x.get("ok") for x in results),
             "value": (pss1 - pss0) / n, "rss": (rss1 - rss0) / n, "sessions": held,
             "tasks_per_session": tasks, "noop": noop.get("value", float("nan")), "work": n,
             "partial": True,
             "client_cpu": sum(x.get("client_cpu", 0) for x in results),
             "seconds": max(x.get("seconds", 0) for x in results)}
        if held < wanted:
            why = "the server's tasks would not fit the task budget" if sessions < wanted else \
                "; ".join(sorted({x.get("error", "") for x in results if not x.get("ok")}))
            r["error"] = "stopped at %d sessions: %s" % (held, why)
        return r
