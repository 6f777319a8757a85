# SPDX-License-Identifier: MIT
"""tvnserve inside the kernel's sandbox: what its process shows, what it says when the kernel
cannot confine it, and an escape that its own checks would let through, stopped by the kernel."""
import ctypes
import ftplib
import io
import os
import platform
import struct
import subprocess
import unittest

import served_site as e2e
from served_site import PASSWORD, TVNSERVE, USER

# The tests' own build of tvnserve, whose daemon opens client paths by their plain names.
PLAIN_NAMES = os.environ.get("TVNSERVE_PLAIN_NAMES", "")
LIBC = ctypes.CDLL(None, use_errno=True)
SYS_LANDLOCK_CREATE_RULESET = 444  # the same number on every architecture


def kernel_landlock_abi():
    LIBC.syscall.restype = ctypes.c_long
    return LIBC.syscall(SYS_LANDLOCK_CREATE_RULESET, None, ctypes.c_size_t(0), ctypes.c_uint(1))


def without_landlock():
    """In the child before tvnserve starts: landlock_create_ruleset answers ENOSYS, as on a
    kernel without Landlock (a classic BPF filter; x86-64 only)."""
    audit_arch_x86_64, errno_enosys, allow = 0xC000003E, 0x00050000 | 38, 0x7FFF0000
    ld_abs, jeq, ret = 0x20, 0x15, 0x06
    code = [(ld_abs, 0, 0, 4), (jeq, 0, 3, audit_arch_x86_64), (ld_abs, 0, 0, 0),
            (jeq, 0, 1, SYS_LANDLOCK_CREATE_RULESET), (ret, 0, 0, errno_enosys), (ret, 0, 0, allow)]
    program = ctypes.create_string_buffer(b"".join(struct.pack("=HBBI", *op) for op in code))
    fprog = struct.pack("@HP", len(code), ctypes.addressof(program))  # struct sock_fprog
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if LIBC.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0 or LIBC.prctl(
            pr_set_seccomp, seccomp_mode_filter, ctypes.c_char_p(fprog), 0, 0) != 0:
        os._exit(99)


def status_of(pid, task=None):
    path = f"/proc/{pid}/status" if task is None else f"/proc/{pid}/task/{task}/status"
    with open(path) as status:
        return dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)


def sandbox_line(site):
    e2e.wait_for(lambda: any(line.startswith("sandbox: ") for line in site.changes))
    return next(line for line in site.changes if line.startswith("sandbox: "))


@unittest.skipIf(kernel_landlock_abi() < 1, "the kernel has no Landlock")
class ConfinedServer(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def test_every_thread_of_the_serving_process_is_confined(self):
        self.assertRegex(sandbox_line(self.site),
                         rf"^sandbox: Landlock ABI {kernel_landlock_abi()} \(files.*\), seccomp$")
        # A listing and a download start the workers; each of them is confined as well.
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", self.site.port, timeout=20)
            client.login(USER, PASSWORD)
            self.assertIn("text.txt", client.nlst())
            client.retrbinary("RETR data.bin", lambda block: None)
            pid = self.site.process.pid
            tasks = os.listdir(f"/proc/{pid}/task")
            for task in tasks:
                status = status_of(pid, task)
                self.assertEqual((status["NoNewPrivs"], status["Seccomp"]), ("1", "2"), task)
        self.assertGreater(len(tasks), 1, "the workers had started")

    def test_required_serves_where_the_kernel_confines_it_whole(self):
        site = e2e.Site(flags=("--sandbox=required",))
        try:
            self.assertTrue(sandbox_line(site).endswith(", seccomp"))
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", site.port, timeout=20)
                self.assertTrue(client.login(USER, PASSWORD).startswith("230"))
        finally:
            site.stop()


class SwitchedOff(unittest.TestCase):
    def test_no_sandbox_serves_unconfined_and_says_so(self):
        site = e2e.Site(flags=("--no-sandbox",))
        try:
            self.assertEqual(sandbox_line(site), "sandbox: off (--no-sandbox)")
            status = status_of(site.process.pid)
            self.assertEqual((status["NoNewPrivs"], status["Seccomp"]), ("0", "0"))
        finally:
            site.stop()

    def test_a_value_other_than_required_is_refused(self):
        done = subprocess.run([TVNSERVE, "--root", "/", "--sandbox=maybe"], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertTrue(done.stderr.startswith("tvnserve: --sandbox takes 'required'\n"),
                        done.stderr)


@unittest.skipUnless(platform.machine() == "x86_64", "the filter that hides Landlock is x86-64's")
class KernelWithoutLandlock(unittest.TestCase):
    def test_it_serves_without_landlock_and_says_why(self):
        site = e2e.Site(preexec_fn=without_landlock)
        try:
            self.assertEqual(sandbox_line(site),
                             "sandbox: Landlock unavailable (landlock_create_ruleset: Function not "
                             "implemented), serving without it, seccomp")
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", site.port, timeout=20)
                self.assertTrue(client.login(USER, PASSWORD).startswith("230"))
        finally:
            site.stop()

    def test_required_ends_with_1_before_serving(self):
        done = subprocess.run([TVNSERVE, "--address", "127.0.0.1", "--port", "0", "--root", "/",
                               "--sandbox=required"], capture_output=True, text=True, timeout=30,
                              preexec_fn=without_landlock)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertNotIn("Listening on", done.stdout)
        self.assertIn("tvnserve: --sandbox=required, but sandbox: Landlock unavailable "
                      "(landlock_create_ruleset: Function not implemented)", done.stderr)


@unittest.skipUnless(PLAIN_NAMES, "the tests' build with plain-name paths is not named")
@unittest.skipIf(kernel_landlock_abi() < 1, "the kernel has no Landlock")
class EscapeThroughPlainNames(unittest.TestCase):
    """The daemon's confinement switched off in the tests' build: a client's path then leaves
    the root, and only the kernel stops it."""

    ESCAPE = "../" * 32

    def attempts(self, site):
        """What each escape got: the bytes, or the refusal's code."""
        got = {}
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", site.port, timeout=20)
            client.login(USER, PASSWORD)
            for name, run in [
                ("passwd", lambda: client.retrbinary(f"RETR {self.ESCAPE}etc/passwd",
                                                     received.write)),
                ("private", lambda: client.retrbinary("RETR ../site-private/secret.txt",
                                                      received.write)),
                ("upload", lambda: client.storbinary("STOR ../site-private/planted.txt",
                                                     io.BytesIO(b"planted\n"))),
                ("listing", lambda: client.retrlines(f"LIST {self.ESCAPE}etc", listed.append)),
            ]:
                received, listed = io.BytesIO(), []
                try:
                    run()
                    got[name] = received.getvalue() or bool(listed) or "stored"
                except ftplib.error_perm as refusal:
                    got[name] = str(refusal)[:3]
        return got

    def test_without_the_sandbox_the_escape_gets_through(self):
        site = e2e.Site(flags=(*e2e.EXTENSIONS, "--no-sandbox"), program=PLAIN_NAMES)
        try:
            got = self.attempts(site)
            with open("/etc/passwd", "rb") as passwd:
                self.assertEqual(got["passwd"], passwd.read())
            self.assertEqual(got["private"], b"outside the root\n")
            self.assertEqual(got["upload"], "stored")
            self.assertIs(got["listing"], True)
        finally:
            site.stop()

    def test_the_kernel_stops_the_escape(self):
        site = e2e.Site(flags=e2e.EXTENSIONS, program=PLAIN_NAMES)
        try:
            got = self.attempts(site)
            self.assertEqual(got, {"passwd": "550", "private": "550", "upload": "550",
                                   "listing": "550"})
            self.assertFalse(os.path.exists(os.path.join(site.top, "site-private", "planted.txt")))
            # What the root holds is still served.
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", site.port, timeout=20)
                client.login(USER, PASSWORD)
                self.assertEqual(len(client.nlst()), 3)
        finally:
            site.stop()


if __name__ == "__main__":
    e2e.run(None)
