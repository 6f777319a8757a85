# SPDX-License-Identifier: MIT
"""wget in active mode (--no-passive-ftp) against tvnserve."""
import os
import time

import served_site as e2e


class WgetClient(e2e.ClientTest):
    def test_mirror_copies_a_tree_exactly_and_keeps_an_old_files_date(self):
        files = e2e.write_tree(self.site, "wget-tree")
        # Older than six months, the listing gives the year instead of the hour.
        old = self.site.path("wget-tree/a/f1.bin")
        when = time.mktime((2015, 6, 1, 12, 0, 0, 0, 0, -1))
        os.utime(old, (when, when))
        code, output = self.client("wget", "--no-passive-ftp", "--tries=1", "--no-verbose",
                                   "--mirror", "--no-host-directories",
                                   self.site.url("wget-tree/"))
        self.assertEqual(code, 0, output)
        mirrored = os.path.join(self.work, "wget-tree")
        self.assertEqual(e2e.read_tree(mirrored, leave_out={".listing"}), files)
        dated = time.localtime(os.stat(os.path.join(mirrored, "a/f1.bin")).st_mtime)
        self.assertEqual((dated.tm_year, dated.tm_mon, dated.tm_mday), (2015, 6, 1))


if __name__ == "__main__":
    e2e.run("wget")
