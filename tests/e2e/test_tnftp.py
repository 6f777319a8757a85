# SPDX-License-Identifier: MIT
"""tnftp in active mode against tvnserve: Ctrl-C during a download."""
import os
import signal
import subprocess

import served_site as e2e
from served_site import PASSWORD, USER

HUGE = 64 << 20  # far more than the loopback socket buffers hold


class TnftpClient(e2e.ClientTest):
    # On Ctrl-C tnftp sends Telnet's IP and Synch, part of them as urgent data, then ABOR.
    def test_ctrl_c_stops_a_download_and_the_session_goes_on(self):
        self.site.write_zeros("huge.bin", HUGE)
        self.addCleanup(os.remove, self.site.path("huge.bin"))
        # The rate limit keeps the download running until the interrupt comes.
        script = (f"user {USER} {PASSWORD}\npassive off\nbinary\nrate get 100000\n"
                  "get huge.bin\npwd\nquit\n")
        client = subprocess.Popen(["tnftp", "-n", "-v", "127.0.0.1", str(self.site.port)],
                                  cwd=self.work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        try:
            client.stdin.write(script.encode())
            client.stdin.flush()
            downloaded = os.path.join(self.work, "huge.bin")
            started = e2e.wait_for(
                lambda: os.path.exists(downloaded) and os.path.getsize(downloaded) > 0, 30)
            client.send_signal(signal.SIGINT)
            output = client.communicate(timeout=60)[0].decode(errors="replace")
        finally:
            if client.poll() is None:
                client.kill()
                client.communicate()
        self.assertTrue(started, output)
        self.assertEqual(client.returncode, 0, output)
        self.assertIn("426 Connection closed; transfer aborted\n226 Attempting abort\n", output)
        self.assertLess(os.path.getsize(downloaded), HUGE)
        self.assertIn("Remote directory: /\n", output)  # from a fresh PWD


if __name__ == "__main__":
    e2e.run("tnftp")
