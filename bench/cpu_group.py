# SPDX-License-Identifier: MIT
"""A control group per server, so that its CPU time counts every process and thread it ever ran.

The counters of a process count only the children it has reaped: a forking server's session
processes still running, or reaped after the reading, would be missed. A control group counts
what every member used, including members that have ended. cgroup v2's cpu.stat (usage_usec)
is used where the unified hierarchy is mounted, v1's cpuacct controller otherwise.
"""
import os

CANDIDATES = (  # (hierarchy, counter file, unit in seconds)
    ("/sys/fs/cgroup", "cpu.stat", 1e-6),
    ("/sys/fs/cgroup/unified", "cpu.stat", 1e-6),
    ("/sys/fs/cgroup/cpuacct", "cpuacct.usage", 1e-9),
    ("/sys/fs/cgroup/cpu,cpuacct", "cpuacct.usage", 1e-9),
)


def hierarchy():
    """(folder, counter, unit) of the first hierarchy where this process may make groups."""
    for top, counter, unit in CANDIDATES:
        if os.path.exists(os.path.join(top, counter)) and os.access(top, os.W_OK):
            return top, counter, unit
    raise SystemExit("no cgroup hierarchy with CPU accounting is writable here (needs root)")


class CpuGroup:
    def __init__(self, name):
        top, self.counter, self.unit = hierarchy()
        self.path = os.path.join(top, "tvn-bench-%d-%s" % (os.getpid(), name))
        os.makedirs(self.path, exist_ok=True)

    def join(self):
        """Moves the calling process into the group (run in the child before exec)."""
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def seconds(self):
        with open(os.path.join(self.path, self.counter)) as f:
            text = f.read()
        if self.counter == "cpu.stat":
            text = dict(line.split() for line in text.splitlines())["usage_usec"]
        return int(text) * self.unit

    def pids(self):
        with open(os.path.join(self.path, "cgroup.procs")) as f:
            return [int(x) for x in f.read().split()]

    def remove(self):
        try:
            os.rmdir(self.path)
        except OSError:
            pass  # a member still ending; the group goes with the machine's next boot
