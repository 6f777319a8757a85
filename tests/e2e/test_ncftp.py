# SPDX-License-Identifier: MIT
"""ncftpget in active mode (-E) against tvnserve."""
import os

import served_site as e2e
from served_site import PASSWORD, USER


class NcftpClient(e2e.ClientTest):
    def test_recursive_get_copies_a_tree_exactly(self):
        files = e2e.write_tree(self.site, "ncftp-tree")
        # -T: no server-side tar; -V: no progress meter.
        code, output = self.client("ncftpget", "-E", "-T", "-V", "-R", "-u", USER, "-p", PASSWORD,
                                   "-P", str(self.site.port), "127.0.0.1", self.work,
                                   "/ncftp-tree")
        self.assertEqual(code, 0, output)
        self.assertEqual(e2e.read_tree(os.path.join(self.work, "ncftp-tree")), files)


if __name__ == "__main__":
    e2e.run("ncftpget")
