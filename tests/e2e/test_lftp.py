# SPDX-License-Identifier: MIT
"""lftp with passive mode off against tvnserve."""
import os
import subprocess

import served_site as e2e
from served_site import BINARY, PASSWORD, TEXT, USER


class LftpClient(e2e.ClientTest):
    def lftp(self, script, user=USER, password=PASSWORD, options=(), retries=1):
        settings = ("set ftp:passive-mode off; set ftp:ssl-allow no; "
                    f"set net:max-retries {retries}; set net:reconnect-interval-base 1; "
                    "set net:timeout 20; set cmd:fail-exit yes; ")
        login = f"-u {user},{password} " if user else ""
        done = subprocess.run(
            ["lftp", *options, "-c",
             f"{settings}open {login}ftp://127.0.0.1:{self.site.port}; {script}"],
            capture_output=True, timeout=120, cwd=self.work)
        return done.returncode, done.stdout, done.stderr.decode()

    def test_binary_and_ascii_transfers_both_ways(self):
        with open(os.path.join(self.work, "up.bin"), "wb") as out:
            out.write(BINARY[::3])
        code, _, errors = self.lftp("get data.bin; get -a text.txt; put up.bin -o lftp-up.bin")
        self.assertEqual(code, 0, errors)
        self.assertEqual(self.local("data.bin"), BINARY)
        # lftp turns the CR LF lines back into local ones.
        self.assertEqual(self.local("text.txt"), TEXT + b"\n")
        self.assertEqual(self.site.read("lftp-up.bin"), BINARY[::3])

    def test_listing_and_folder_changes(self):
        code, out, errors = self.lftp("ls; cd sub; pwd; cat inner.txt")
        self.assertEqual(code, 0, errors)
        text = out.decode()
        self.assertIn(" data.bin\n", text)
        self.assertNotIn(".hidden", text)
        self.assertIn("inside\n", text)

    def test_guest_is_refused_an_upload_and_nobody_leaves_the_root(self):
        with open(os.path.join(self.work, "g.txt"), "wb") as out:
            out.write(b"guest")
        code, _, _ = self.lftp("put g.txt", user="anonymous", password="me@example.com")
        self.assertNotEqual(code, 0)
        self.assertFalse(os.path.exists(self.site.path("g.txt")))
        code, _, _ = self.lftp("cd ../site-private; get secret.txt")
        self.assertNotEqual(code, 0)
        self.assertFalse(os.path.exists(os.path.join(self.work, "secret.txt")))

    # A permanent refusal is one error; a temporary one would be tried again.
    def test_a_refused_download_fails_once_without_retrying(self):
        code, _, errors = self.lftp("get missing.bin", options=("-d",), retries=3)
        self.assertNotEqual(code, 0)
        self.assertEqual(errors.count("---> RETR missing.bin"), 1, errors)
        self.assertIn("550 File unavailable", errors)


if __name__ == "__main__":
    e2e.run("lftp")
