# SPDX-License-Identifier: MIT
"""Runs one case against one server with the C++ client and returns its result as a dict."""
import json
import os
import subprocess
import threading
import time

# Each thread or process is one task of the kernel's pid space, which this shared machine's
# other work needs too: a size that would take more tasks than this is cut to what fits.
TASK_BUDGET = 12000
IDLE_CLIENTS = 4  # client processes that open the idle sessions between them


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


class Runner:
    def __init__(self, client, site):
        self.client, self.site = client, site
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
        cpu0 = server.cpu_seconds()
        self.encrypted = name.endswith("-tls")
        base = name[: -len("-tls")] if self.encrypted else name
        mode = "passive" if base.endswith("-pasv") else "active"
        base = base[: -len("-pasv")] if base.endswith("-pasv") else base
        if mode == "passive" and not server.passive:
            return {"ok": False, "value": float("nan"), "skipped": True,
                    "error": "no passive mode in this build"}
        if self.encrypted and not server.tls:
            return {"ok": False, "value": float("nan"), "skipped": True,
                    "error": "not set up with TLS here"}
        r = getattr(self, "_" + base)(server, mode, size)
        r["server_cpu"] = server.cpu_seconds() - cpu0
        return r

    def raw(self, name):
        if name == "retr":
            return self.run("raw-stream", bytes=self.site.big)
        if name == "noop":
            return self.run("raw-pingpong", count=2000, reply="200 OK")
        return None

    # --- the cases of the main table ---

    def _retr(self, server, mode, size):
        s = self.site
        return self.run("retr", server, path="big.bin", expect=s.big, type="I", mode=mode)

    def _stor(self, server, mode, size):
        s = self.site
        r = self.run("stor", server, path="up/upload.bin", size=s.upload, mode=mode)
        stored = os.path.join(s.root, "up", "upload.bin")
        if r["ok"] and os.path.getsize(stored) != s.upload:
            r.update(ok=False, error="stored %d bytes" % os.path.getsize(stored))
        if os.path.exists(stored):
            os.unlink(stored)
        return r

    def _many(self, server, mode, size):
        s = self.site
        return self.run("many-retr", server, pattern="small/f%03d.bin", count=s.small_count,
                        expect=s.small_size, mode=mode)

    def _noop(self, server, mode, size):
        return self.run("noop", server, count=2000)

    def _ascii(self, server, mode, size):
        s = self.site
        r = self.run("retr", server, path="text.txt", type="A", expect=s.text_size + s.text_lines)
        if r.get("error") == "received %d bytes" % s.text_size:
            r["error"] = "sends the text unconverted"
        return r

    def _login(self, server, mode, size):
        return self.run("login", server, count=200)

    # --- the growth cases ---

    def _list(self, server, mode, size):
        return self.run("list", server, path=self.site.list_folder(size), expect=size)

    def _concurrent(self, server, mode, clients):
        sampler = Sampler(server)
        sampler.start()
        # A connection the server never answers (a full accept queue) fails after 20 s
        # instead of holding the whole case for the usual minute.
        r = self.run("concurrent", server, clients=clients, path="shared.bin",
                     expect=self.site.shared_size, wait=20)
        sampler.stop()
        r.update(peak_pss=sampler.pss, peak_processes=sampler.processes,
                 peak_threads=sampler.threads)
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
             "tasks_per_session": tasks, "noop": noop.get("value", float("nan")),
             "client_cpu": sum(x.get("client_cpu", 0) for x in results),
             "seconds": max(x.get("seconds", 0) for x in results)}
        if held < wanted:
            why = "the server's tasks would not fit the task budget" if sessions < wanted else \
                "; ".join(sorted({x.get("error", "") for x in results if not x.get("ok")}))
            r["error"] = "stopped at %d sessions: %s" % (held, why)
        return r
