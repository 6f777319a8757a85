# SPDX-License-Identifier: MIT
"""wput in active mode (--port-mode) against tvnserve."""
import os

import served_site as e2e
from served_site import BINARY


class WputClient(e2e.ClientTest):
    # wput changes into the target folder first and gives up on any answer but 250.
    def test_uploads_into_a_subfolder(self):
        upload = BINARY[::7]
        with open(os.path.join(self.work, "wput-up.bin"), "wb") as out:
            out.write(upload)
        code, output = self.client("wput", "--port-mode", "--tries=1", "wput-up.bin",
                                   self.site.url("sub/"))
        self.assertEqual(code, 0, output)
        self.assertEqual(self.site.read("sub/wput-up.bin"), upload)


if __name__ == "__main__":
    e2e.run("wput")
