# SPDX-License-Identifier: MIT
"""The account the real tvnserve serves as when root starts it: bound first, then root given up."""
import ftplib
import io
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from served_site import TVNSERVE

NOBODY = pwd.getpwnam("nobody")
LOCKED = b"made read-only by root\n"


def free_low_port():
    """A port below 1024 that nothing listens on, as only root may bind it."""
    for port in range(990, 900, -1):
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise unittest.SkipTest("no free port below 1024")


def ids_of(pid):
    """Uid, Gid and Groups of /proc/PID/status, each as the set of its numbers."""
    with open(f"/proc/{pid}/status") as status:
        return {key: set(rest.split()) for key, _, rest in
                (line.partition(":") for line in status) if key in ("Uid", "Gid", "Groups")}


@unittest.skipUnless(os.geteuid() == 0, "needs root")
class ServeAccount(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tvn-account-")
        self.addCleanup(shutil.rmtree, self.top, True)
        os.chmod(self.top, 0o755)  # so that the account served as may reach the site below
        self.root = os.path.join(self.top, "site")
        os.mkdir(self.root)
        self.locked = os.path.join(self.root, "locked.txt")
        with open(self.locked, "wb") as out:
            out.write(LOCKED)
        os.chmod(self.locked, 0o644)

    def start(self, *flags, port=0):
        process = subprocess.Popen(
            [TVNSERVE, "--address", "127.0.0.1", "--port", str(port), "--root", self.root,
             "--user", "bob=s3cret", *flags],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, process)
        listening = process.stdout.readline().strip()
        self.assertTrue(listening.startswith("Listening on 127.0.0.1:"), listening)
        return process, int(listening.rsplit(":", 1)[1]), process.stdout.readline().strip()

    def stop(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            process.communicate(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()

    def assert_serves_as_nobody(self, process, port, serving):
        self.assertEqual(serving, f"Serving as nobody (uid {NOBODY.pw_uid}, gid {NOBODY.pw_gid})")
        ids = ids_of(process.pid)
        self.assertEqual(ids["Uid"], {str(NOBODY.pw_uid)})
        self.assertEqual(ids["Gid"], {str(NOBODY.pw_gid)})
        self.assertEqual(ids["Groups"],
                         {str(g) for g in os.getgrouplist("nobody", NOBODY.pw_gid)})
        # A full user cannot overwrite what root made read-only, nor add to a folder of root's.
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", port, timeout=20)
            client.login("bob", "s3cret")
            client.set_pasv(False)
            with self.assertRaises(ftplib.error_perm):
                client.storbinary("STOR locked.txt", io.BytesIO(b"overwritten\n"))
        with open(self.locked, "rb") as kept:
            self.assertEqual(kept.read(), LOCKED)

    def test_the_root_folder_owner_is_served_as_on_a_port_only_root_may_bind(self):
        os.chown(self.root, NOBODY.pw_uid, NOBODY.pw_gid)
        process, port, serving = self.start(port=free_low_port())
        self.assertLess(port, 1024)
        self.assert_serves_as_nobody(process, port, serving)

    def test_run_as_names_the_account_for_a_folder_of_root(self):
        process, port, serving = self.start("--run-as", "nobody")
        self.assert_serves_as_nobody(process, port, serving)

    def test_a_folder_of_root_keeps_root_and_warns(self):
        process, port, serving = self.start()
        self.assertEqual(serving, "Serving as root (uid 0, gid 0)")
        self.assertEqual(ids_of(process.pid)["Uid"], {"0"})
        process.send_signal(signal.SIGTERM)
        _, errors = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 0)
        self.assertIn("tvnserve: warning: serving as root", errors)

    def test_an_account_that_does_not_exist_stops_it_before_it_serves(self):
        done = subprocess.run([TVNSERVE, "--address", "127.0.0.1", "--port", "0", "--root",
                               self.root, "--run-as", "tvn-no-such-account"],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr, "tvnserve: --run-as tvn-no-such-account: no such account\n")


if __name__ == "__main__":
    unittest.main()
