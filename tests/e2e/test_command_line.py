# SPDX-License-Identifier: MIT
"""The command line of the real tvnserve: help, version, refusals, and both forms of a value."""
import contextlib
import ftplib
import grp
import io
import os
import pty
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from served_site import TVNSERVE


def run(*arguments):
    return subprocess.run([TVNSERVE, *arguments], capture_output=True, text=True, timeout=30)


@contextlib.contextmanager
def serving(*arguments, **popen):
    """tvnserve started with these arguments, as (process, port); it must end with 0 on SIGTERM."""
    process = subprocess.Popen([TVNSERVE, *arguments], stdout=subprocess.PIPE, text=True, **popen)
    try:
        first = process.stdout.readline().strip()
        if not first.startswith("Listening on 127.0.0.1:"):
            raise AssertionError(f"tvnserve did not start: {first!r}")
        yield process, int(first.rsplit(":", 1)[1])
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            if process.wait(timeout=10) != 0:
                raise AssertionError(f"tvnserve ended with {process.returncode}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()


class CommandLine(unittest.TestCase):
    def test_help_and_version_answer_on_standard_output(self):
        shown = run("--help")
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        self.assertLessEqual(max(map(len, shown.stdout.splitlines())), 80)
        # Each flag's text read as one, its wrapped lines joined again.
        joined = shown.stdout.replace("\n" + " " * 26, " ")
        for flag in ("--address=ADDR", "--port=N", "--root=DIR", "--user=NAME[=PASSWORD]", "--users-file=FILE",
                     "--guests", "--help", "--version", "(default: 21)"):
            self.assertIn(flag, joined)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^tvnserve \(Tolvane\) \d+\.\d+")

    def test_mistakes_end_with_code_2_and_the_usage(self):
        for arguments, reason in [
            (["--port"], "--port needs a value"),
            (["--root", "/", "--port=99999"], "--port needs a number from 0 to 65535"),
            (["--root", "/", "--guests=1"], "--guests takes no value"),
            (["--root", "/", "--nope"], "unknown argument '--nope'"),
            (["--port", "0"], "--root is required"),
            (["--root", "/", "--address=localhost"],
             "--address needs a numeric IPv4 or IPv6 address, not 'localhost'"),
            (["--root", "/", "--address", "::1%nosuchinterface"],
             "--address needs a numeric IPv4 or IPv6 address, not '::1%nosuchinterface'"),
        ]:
            with self.subTest(arguments=arguments):
                done = run(*arguments)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith(f"tvnserve: {reason}\nusage: tvnserve"),
                                done.stderr)

    def test_values_after_equals_serve_and_the_password_is_hidden(self):
        root = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        with serving("--address=127.0.0.1", "--port=0", f"--root={root}",
                     "--user=bob=hidden-pw") as (process, port):
            with open(f"/proc/{process.pid}/cmdline", "rb") as seen:
                self.assertNotIn(b"hidden-pw", seen.read())
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", port, timeout=20)
                self.assertTrue(client.login("bob", "hidden-pw").startswith("230"))

    def test_an_ipv6_address_serves_and_shows_in_brackets(self):
        root = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        process = subprocess.Popen([TVNSERVE, "--address", "::1", "--port", "0", "--root", root,
                                    "--user=bob=pw"], stdout=subprocess.PIPE, text=True)
        try:
            first = process.stdout.readline().strip()
            self.assertRegex(first, r"^Listening on \[::1\]:\d+$")
            with ftplib.FTP() as client:
                client.connect("::1", int(first.rsplit(":", 1)[1]), timeout=20)
                self.assertTrue(client.login("bob", "pw").startswith("230"))
                # The console's line for the user shows where he came from, after the lines
                # that say how the server serves.
                lines = []
                while len(lines) < 10 and not lines[-1:] == [""]:
                    lines.append(process.stdout.readline())
                    if "[::1]:" in lines[-1]:
                        break
            self.assertRegex(lines[-1], r"\[::1\]:\d+", lines)
        finally:
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=10), 0)
            process.stdout.close()

    def logs_in(self, port, user, password):
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", port, timeout=20)
            return client.login(user, password).startswith("230")

    def test_passwords_from_standard_input_or_a_users_file_stay_off_the_command_line(self):
        root = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        users = os.path.join(root, "users")
        with open(users, "w") as out:
            out.write("carol=file-pw\n")
        os.chmod(users, 0o600)
        piped, typed = os.pipe()
        os.write(typed, b"piped-pw\n")
        os.close(typed)
        self.addCleanup(os.close, piped)
        with serving("--address=127.0.0.1", "--port=0", f"--root={root}", "--user", "bob",
                     "--users-file", users, stdin=piped) as (process, port):
            self.assertTrue(self.logs_in(port, "bob", "piped-pw"))
            self.assertTrue(self.logs_in(port, "carol", "file-pw"))
            with open(f"/proc/{process.pid}/cmdline", "rb") as seen:
                self.assertNotIn(b"-pw", seen.read())
        done = run("--root", root, "--user", "bob")
        self.assertEqual(done.returncode, 2)
        self.assertTrue(done.stderr.startswith("tvnserve: the password of --user bob: none given"))

    def test_download_only_users_download_but_do_not_upload(self):
        root = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        with open(os.path.join(root, "file.txt"), "wb") as out:
            out.write(b"for everyone\n")
        users = os.path.join(root, "..", os.path.basename(root) + "-users")
        with open(users, "w") as out:
            out.write("download erin=file-pw\nboth=full-pw\n")
        os.chmod(users, 0o600)
        self.addCleanup(os.remove, users)
        piped, typed = os.pipe()
        os.write(typed, b"piped-pw\n")
        os.close(typed)
        self.addCleanup(os.close, piped)
        with serving("--address=127.0.0.1", "--port=0", f"--root={root}", "--passive",
                     "--download-user", "dora", "--download-user=both=low-pw",
                     "--users-file", users, stdin=piped, stderr=subprocess.PIPE) as (process, port):
            for user, password, uploads in (("dora", "piped-pw", False),
                                            ("erin", "file-pw", False), ("both", "full-pw", True)):
                with ftplib.FTP() as ftp:
                    ftp.connect("127.0.0.1", port, timeout=20)
                    ftp.login(user, password)
                    lines = []
                    ftp.retrlines("RETR file.txt", lines.append)
                    self.assertEqual(lines, ["for everyone"])
                    if uploads:
                        ftp.storbinary(f"STOR {user}.txt", io.BytesIO(b"up"))
                    else:
                        with self.assertRaises(ftplib.error_perm):
                            ftp.storbinary(f"STOR {user}.txt", io.BytesIO(b"up"))
            # A name in both lists has full access, by the full list's password only.
            with self.assertRaises(ftplib.error_perm):
                self.logs_in(port, "both", "low-pw")
        warnings = process.stderr.read()
        process.stderr.close()
        self.assertIn("tvnserve: warning: both may log in both with full access and download-only: "
                      "full access is given", warnings)
        self.assertTrue(os.path.exists(os.path.join(root, "both.txt")))
        self.assertFalse(os.path.exists(os.path.join(root, "dora.txt")))

    def test_at_a_terminal_the_password_is_asked_for_without_echo(self):
        root = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        terminal, side = pty.openpty()
        self.addCleanup(os.close, terminal)
        shown = []

        def type_password():
            seen = b""
            while not seen.endswith(b"Password for bob: "):
                seen += os.read(terminal, 1)
            # The prompt comes just before echo goes off: wait for it, a bounded number of times.
            for _ in range(1000):
                if not termios.tcgetattr(terminal)[3] & termios.ECHO:
                    break
                time.sleep(0.01)
            shown.append(not termios.tcgetattr(terminal)[3] & termios.ECHO)
            os.write(terminal, b"typed-pw\n")
            seen = b""
            while not seen.endswith(b"\n"):
                seen += os.read(terminal, 1)
            shown.append(seen)

        typist = threading.Thread(target=type_password, daemon=True)
        typist.start()
        with serving("--address=127.0.0.1", "--port=0", f"--root={root}", "--user", "bob",
                     stdin=side, stderr=side) as (process, port):
            typist.join(timeout=60)
            os.close(side)
            self.assertTrue(self.logs_in(port, "bob", "typed-pw"))
        self.assertEqual(shown[0], True, "echo was on")
        self.assertEqual(shown[1].strip(), b"", shown[1])  # a line end, no password
        self.assertTrue(termios.tcgetattr(terminal)[3] & termios.ECHO)

    def test_profiles_that_say_nothing_to_serve_are_refused(self):
        top = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, top, True)

        def profile(name, data):
            path = os.path.join(top, name)
            with open(path, "wb") as out:
                out.write(data)
            return path

        big = b"[Settings]\nLocalPort=2121\n" + b";" * (5 << 20)
        for path, reason in [
            (profile("picture.ftp", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), "holds no [Settings] section"),
            (profile("users.ftp", b"[Passwords]\nbob=pw\n"), "holds no [Settings] section"),
            (profile("big.ftp", big), "MiB is the most a profile may hold"),
            ("/dev/zero", "MiB is the most a profile may hold"),
            (os.path.join(top, "missing.ftp"), "No such file or directory"),
            (profile("named.ftp", b"[Settings]\nLocalAddress=ftp.example\nDynamicAddressing=0\n"),
             "LocalAddress needs a numeric IPv4 or IPv6 address, not 'ftp.example'"),
        ]:
            with self.subTest(path=path):
                done = run(path)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertIn(f"'{path}'", done.stderr)
                self.assertIn(reason, done.stderr)

    def test_a_profile_from_another_system_serves_and_words_are_warned_of(self):
        top = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, top, True)
        path = os.path.join(top, "p.ftp")
        with open(path, "wb") as out:
            out.write(b"\xef\xbb\xbf[Settings]\rLocalAddress=127.0.0.1\rDynamicAddressing=0\r"
                      b"LocalPort=0\rAllowGuests=no\rRootFolder=" + top.encode() +
                      b"\r[Passwords]\rbob=pw\r")
        os.chmod(path, 0o644)
        with serving(path, stderr=subprocess.PIPE) as (process, port):
            # The word is read by its meaning: no guests.
            with self.assertRaises(ftplib.error_perm):
                self.logs_in(port, "anonymous", "me@example.org")
            self.assertTrue(self.logs_in(port, "bob", "pw"))
        warnings = process.stderr.read()
        process.stderr.close()
        self.assertIn("AllowGuests=no is not a number: read as 0", warnings)
        self.assertIn("other users of this computer can read the passwords", warnings)

    def test_profiles_and_users_files_others_may_change_are_refused(self):
        """SECURITY: whoever may write either file decides who logs in with which rights."""
        top = tempfile.mkdtemp(prefix="tvn-cli-")
        self.addCleanup(shutil.rmtree, top, True)
        shared = tempfile.mkdtemp(prefix="open-", dir=top)
        os.chmod(shared, 0o777)  # no sticky bit: anyone may replace what is in it
        cases = [(0o602, top, "can be written by other users (mode 0602)")]
        if os.geteuid() == 0:  # a group the owner shares with others can be given only by root
            cases.append((0o620, top, "can be written by the group 'nogroup' (mode 0620)"))
        cases.append((0o600, shared, "which other users can write (mode 0777, no sticky bit)"))
        for mode, folder, reason in cases:
            for kind in ("profile", "users file"):
                with self.subTest(mode=oct(mode), folder=folder, kind=kind):
                    path = os.path.join(folder, "p.ftp" if kind == "profile" else "users")
                    with open(path, "w") as out:
                        out.write(f"[Settings]\nRootFolder={top}\n" if kind == "profile"
                                  else "bob=pw\n")
                    os.chmod(path, mode)
                    if mode == 0o620:
                        os.chown(path, -1, grp.getgrnam("nogroup").gr_gid)
                    done = run(path) if kind == "profile" else run("--root", top, "--users-file", path)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertIn(f"the {kind} '{path}'", done.stderr)
                    self.assertIn(reason, done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
