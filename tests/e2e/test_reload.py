# SPDX-License-Identifier: MIT
"""SIGHUP makes tvnserve read its profile again: new users, passwords and guests apply to the
next logins without dropping a running transfer; a profile that cannot be read or trusted
leaves the running settings; a changed port waits for a restart."""
import ftplib
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest

from served_site import TVNSERVE, wait_for

BIG = os.urandom(1 << 16) * 64  # 4 MiB: far more than the socket buffers hold


class Server:
    """tvnserve with the given arguments, its output lines gathered as they come."""

    def __init__(self, test, arguments):
        self.process = subprocess.Popen([TVNSERVE, *arguments], stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.stop, test)
        first = self.process.stdout.readline().strip()
        test.assertTrue(first.startswith("Listening on 127.0.0.1:"), first)
        self.port = int(first.rsplit(":", 1)[1])
        self.lines = []
        self.reader = threading.Thread(target=self.read_lines, daemon=True)
        self.reader.start()

    def read_lines(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self, test):
        self.process.send_signal(signal.SIGTERM)
        try:
            test.assertEqual(self.process.wait(timeout=10), 0)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.reader.join(timeout=5)

    def reload(self, test, expected):
        """Sends SIGHUP and waits for the line that says how it went."""
        before = len(self.lines)
        self.process.send_signal(signal.SIGHUP)
        test.assertTrue(wait_for(lambda: any(expected in line for line in self.lines[before:])),
                        self.lines[before:])

    def logs_in(self, user, password):
        client = ftplib.FTP()
        client.connect("127.0.0.1", self.port, timeout=20)
        try:
            client.login(user, password)
            return True
        except ftplib.error_perm:
            return False
        finally:
            client.close()


class ServedFolder(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tvn-reload-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.root = os.path.join(self.top, "site")
        os.makedirs(self.root)
        with open(os.path.join(self.root, "big.bin"), "wb") as out:
            out.write(BIG)


class ReloadedUsersFile(ServedFolder):
    def test_a_user_added_to_the_users_file_logs_in(self):
        users = os.path.join(self.top, "users")
        with open(users, "w") as out:
            out.write("bob=one\n")
        os.chmod(users, 0o600)
        server = Server(self, ["--address", "127.0.0.1", "--port", "0", "--root", self.root,
                               "--users-file", users])
        with open(users, "a") as out:
            out.write("carol=two\n")
        server.reload(self, "reloaded: 2 users")
        self.assertTrue(server.logs_in("carol", "two"))
        self.assertTrue(server.logs_in("bob", "one"))


class ReloadedProfile(ServedFolder):
    def setUp(self):
        super().setUp()
        self.profile = os.path.join(self.top, "site.ftp")
        self.write_profile(users={"bob": "one"})
        # dave's password comes from the command line, which is blanked: a reload keeps it.
        self.server = Server(self, [self.profile, "--user", "dave=four"])
        self.port = self.server.port

    def write_profile(self, users, guests=False, port=0, settings=True, mode=0o600,
                      passive_ports="", by_rename=False):
        text = ("[Settings]\nLocalAddress=127.0.0.1\nDynamicAddressing=0\n"
                f"LocalPort={port}\nRootFolder={self.root}\nAllowGuests={int(guests)}\n"
                f"PassiveMode=1\nPassivePorts={passive_ports}\n"
                if settings else "; nothing to serve\n")
        text += "[Passwords]\n" + "".join(f"{name}={word}\n" for name, word in users.items())
        # An editor's save: a new file renamed over the old one, which the server never saw.
        target = self.profile + ".new" if by_rename else self.profile
        with open(target, "w") as out:
            out.write(text)
        os.chmod(target, mode)
        if by_rename:
            os.replace(target, self.profile)

    def reload(self, expected):
        self.server.reload(self, expected)

    def logs_in(self, user, password):
        return self.server.logs_in(user, password)

    def test_a_user_added_logs_in_while_a_download_goes_on(self):
        downloading = ftplib.FTP()
        downloading.connect("127.0.0.1", self.port, timeout=20)
        downloading.login("bob", "one")
        downloading.voidcmd("TYPE I")
        data = downloading.transfercmd("RETR big.bin")
        received = bytearray(data.recv(65536))

        self.assertFalse(self.logs_in("carol", "two"))
        self.write_profile(users={"bob": "one", "carol": "two"}, guests=True)
        self.reload("reloaded: 3 users, guests allowed")
        for user, password in (("carol", "two"), ("dave", "four"), ("anonymous", "a@b")):
            with self.subTest(user=user):
                self.assertTrue(self.logs_in(user, password))

        while chunk := data.recv(1 << 20):
            received += chunk
        data.close()
        self.assertTrue(downloading.voidresp().startswith("226"))
        downloading.quit()
        self.assertEqual(bytes(received), BIG)

    def test_a_profile_that_cannot_be_read_or_trusted_keeps_the_running_users(self):
        cases = {
            "missing": lambda: os.remove(self.profile),
            "without settings": lambda: self.write_profile(users={"carol": "two"},
                                                           settings=False),
            "others may change it": lambda: self.write_profile(users={"carol": "two"},
                                                               mode=0o666),
        }
        for name, break_profile in cases.items():
            with self.subTest(name):
                break_profile()
                self.reload("the settings from before stay")
                self.assertTrue(self.logs_in("bob", "one"))
                self.assertFalse(self.logs_in("carol", "two"))

    def test_a_changed_port_waits_for_a_restart_and_the_rest_applies(self):
        self.write_profile(users={"carol": "two"}, port=2121)
        self.reload("the port changed from '0' to '2121': a restart is needed")
        self.assertTrue(wait_for(lambda: any("reloaded" in line for line in self.server.lines)))
        self.assertTrue(self.logs_in("carol", "two"))
        self.assertFalse(self.logs_in("bob", "one"))

    def test_a_profile_saved_by_rename_is_read_inside_the_sandbox(self):
        self.write_profile(users={"bob": "one", "carol": "two"}, by_rename=True)
        self.reload("reloaded: 3 users")
        self.assertTrue(self.logs_in("carol", "two"))

    def test_what_the_sandbox_does_not_grant_waits_for_a_restart(self):
        if not wait_for(lambda: any(line.startswith("sandbox: Landlock ABI") for line in self.server.lines), 5):
            self.skipTest("the kernel has no Landlock")
        self.write_profile(users={"bob": "one"}, passive_ports="20000-20010")
        self.reload("the sandbox in force lacks ports 20000-20010: a restart is needed")
        self.assertTrue(wait_for(lambda: any("reloaded" in line for line in self.server.lines)))


if __name__ == "__main__":
    unittest.main()
