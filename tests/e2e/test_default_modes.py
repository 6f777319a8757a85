"""Clients in their default mode, which is passive, against tvnserve with the extensions on."""
import os
import subprocess
import tempfile

import served_site as e2e
from served_site import BINARY


class CurlDefaults(e2e.SiteTest):
    flags = e2e.EXTENSIONS

    def curl(self, *arguments, expect=0):
        done = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "30", *arguments],
                              capture_output=True)
        self.assertEqual(done.returncode, expect, done.stderr.decode())
        return done.stdout

    def local_file(self, data):
        handle, path = tempfile.mkstemp(prefix="tvn-curl-")
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        self.addCleanup(os.remove, path)
        return path

    def test_download_upload_and_listing_as_typed(self):
        self.assertEqual(self.curl(self.site.url("data.bin")), BINARY)
        self.curl("--upload-file", self.local_file(b"passive upload"),
                  self.site.url("curl-passive.txt"))
        self.assertEqual(self.site.read("curl-passive.txt"), b"passive upload")
        self.assertIn(" text.txt\n", self.curl(self.site.url("", user=None)).decode())

    def test_the_old_passive_command_too(self):
        self.assertEqual(self.curl("--disable-epsv", self.site.url("data.bin")), BINARY)


if __name__ == "__main__":
    e2e.run("curl")
