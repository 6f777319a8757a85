# SPDX-License-Identifier: MIT
"""aria2 in active mode (--ftp-pasv=false) against tvnserve."""
import served_site as e2e
from served_site import BINARY


class Aria2Client(e2e.ClientTest):
    def aria2c(self, relative, name):
        return self.client("aria2c", "--ftp-pasv=false", "--max-tries=1", "--dir", self.work,
                           "--out", name, self.site.url(relative))

    # aria2 starts every download with a CWD to the file's folder and stops on any other 2xx.
    def test_downloads_from_the_top_and_from_a_subfolder(self):
        for relative, name, expected in (("data.bin", "data.bin", BINARY),
                                         ("sub/inner.txt", "inner.txt", b"inside\n")):
            code, output = self.aria2c(relative, name)
            self.assertEqual(code, 0, output)
            self.assertEqual(self.local(name), expected)


if __name__ == "__main__":
    e2e.run("aria2c")
