"""The command line of the real tvnserve: help, version, refusals, and both forms of a value."""
import ftplib
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from served_site import TVNSERVE


def run(*arguments):
    return subprocess.run([TVNSERVE, *arguments], capture_output=True, text=True, timeout=30)


class CommandLine(unittest.TestCase):
    def test_help_and_version_answer_on_standard_output(self):
        shown = run("--help")
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        for flag in ("--address=ADDR", "--port=N", "--root=DIR", "--user=NAME=PASSWORD",
                     "--guests", "--help", "--version", "(default: 21)"):
            self.assertIn(flag, shown.stdout)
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
        ]:
            with self.subTest(arguments=arguments):
                done = run(*arguments)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith(f"tvnserve: {reason}\nusage: tvnserve"),
                                done.stderr)

    def test_values_after_equals_serve_and_the_password_is_hidden(self):
        root = tempfile.mkdtemp(prefix="tvn-cli-")
        process = subprocess.Popen(
            [TVNSERVE, "--address=127.0.0.1", "--port=0", f"--root={root}",
             "--user=bob=hidden-pw"], stdout=subprocess.PIPE, text=True)
        try:
            first = process.stdout.readline().strip()
            self.assertTrue(first.startswith("Listening on 127.0.0.1:"), first)
            with open(f"/proc/{process.pid}/cmdline", "rb") as seen:
                self.assertNotIn(b"hidden-pw", seen.read())
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", int(first.rsplit(":", 1)[1]), timeout=20)
                self.assertTrue(client.login("bob", "hidden-pw").startswith("230"))
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                self.assertEqual(process.wait(timeout=10), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                process.stdout.close()
                shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
