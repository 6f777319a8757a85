# SPDX-License-Identifier: MIT
"""curl in active mode (--ftp-port) against tvnserve."""
import os
import subprocess
import tempfile

import served_site as e2e
from served_site import BINARY, TEXT


class CurlClient(e2e.SiteTest):
    def curl(self, *arguments, expect=0):
        done = subprocess.run(["curl", "--silent", "--show-error", "--ftp-port", "127.0.0.1",
                               "--max-time", "30", *arguments], capture_output=True)
        self.assertEqual(done.returncode, expect, done.stderr.decode())
        return done.stdout

    def local_file(self, data):
        handle, path = tempfile.mkstemp(prefix="tvn-curl-")
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        self.addCleanup(os.remove, path)
        return path

    def test_binary_download_and_upload_are_byte_exact(self):
        self.assertEqual(self.curl(self.site.url("data.bin")), BINARY)
        upload = BINARY[1000:] + BINARY[:1000]
        self.curl("--upload-file", self.local_file(upload), self.site.url("curl-up.bin"))
        self.assertEqual(self.site.read("curl-up.bin"), upload)

    def test_ascii_type_round_trips_local_lines(self):
        # curl turns the CR LF lines back into local ones.
        self.assertEqual(self.curl("--use-ascii", self.site.url("text.txt")), TEXT + b"\n")
        self.curl("--use-ascii", "--upload-file", self.local_file(b"a\nb\n"),
                  self.site.url("curl-up.txt"))
        self.assertEqual(self.site.read("curl-up.txt"), b"a\nb\n")

    def test_listing_and_files_in_subfolders(self):
        listing = self.curl(self.site.url("")).decode()
        self.assertIn(" text.txt\n", listing)
        self.assertNotIn(".hidden", listing)
        self.assertEqual(self.curl(self.site.url("sub/inner.txt")), b"inside\n")
        self.assertIn(" inner.txt\n", self.curl(self.site.url("sub/")).decode())

    def test_guest_downloads_but_cannot_upload(self):
        self.assertEqual(self.curl(self.site.url("text.txt", user=None)), TEXT)
        # 25: the server refused the upload.
        self.curl("--upload-file", self.local_file(b"x"), self.site.url("guest.txt", user=None),
                  expect=25)
        self.assertFalse(os.path.exists(self.site.path("guest.txt")))

    def test_wrong_password_and_root_escapes_are_refused(self):
        self.curl(self.site.url("text.txt", password="nope"), expect=67)  # login denied
        self.curl("--path-as-is", self.site.url("../site-private/secret.txt"), expect=9)
        self.curl("--quote", "CWD ..", self.site.url(""), expect=21)


if __name__ == "__main__":
    e2e.run("curl")
