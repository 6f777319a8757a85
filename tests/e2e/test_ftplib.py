# SPDX-License-Identifier: MIT
"""Python's ftplib in active mode against tvnserve."""
import ftplib
import io
import os
import resource
import socket
import struct

import served_site as e2e
from served_site import BINARY, PASSWORD, TEXT, USER


class FtplibClient(e2e.SiteTest):
    # One test holds two thousand connections, past the default limits.
    flags = ("--max-connections", "0", "--max-per-address", "0")

    def connect(self, user=USER, password=PASSWORD):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.site.port, timeout=20)
        ftp.set_pasv(False)
        ftp.login(user, password)
        self.addCleanup(ftp.close)
        return ftp

    def download(self, ftp, name):
        data = io.BytesIO()
        self.assertEqual(ftp.retrbinary(f"RETR {name}", data.write), "226 Transfer complete")
        return data.getvalue()

    def test_listed_user_downloads_and_uploads_binary_exactly(self):
        ftp = self.connect()
        self.assertEqual(self.download(ftp, "data.bin"), BINARY)
        upload = BINARY[::-1]
        self.assertEqual(ftp.storbinary("STOR up.bin", io.BytesIO(upload)), "226 Transfer complete")
        self.assertEqual(self.site.read("up.bin"), upload)
        self.assertEqual(self.download(ftp, "up.bin"), upload)

    def test_ascii_type_converts_line_ends_both_ways(self):
        ftp = self.connect()
        lines = []
        ftp.retrlines("RETR text.txt", lines.append)
        self.assertEqual(lines, TEXT.decode().split("\n"))
        ftp.voidcmd("TYPE A")
        with ftp.transfercmd("RETR text.txt") as data:
            wire = data.makefile("rb").read()
        ftp.voidresp()
        self.assertEqual(wire, TEXT.replace(b"\n", b"\r\n") + b"\r\n")
        ftp.storlines("STOR lines.txt", io.BytesIO(b"one\r\ntwo\nthree"))
        self.assertEqual(self.site.read("lines.txt"), b"one\ntwo\nthree\n")

    def test_listing_shows_visible_entries_in_long_form(self):
        ftp = self.connect()
        lines = []
        ftp.retrlines("LIST", lines.append)
        names = {line.rsplit(" ", 1)[1] for line in lines}
        self.assertTrue({"text.txt", "data.bin", "sub"} <= names, names)
        self.assertNotIn(".hidden", names)
        folder = next(line for line in lines if line.endswith(" sub"))
        self.assertTrue(folder.startswith("drwxrwxrwx 1 user user"), folder)

    def test_folder_changes_stay_inside_the_root(self):
        ftp = self.connect()
        self.assertEqual(ftp.pwd(), "/")
        ftp.cwd("sub")
        self.assertEqual(ftp.pwd(), "/sub")
        self.assertEqual(self.download(ftp, "inner.txt"), b"inside\n")
        for escape in ("..", "/..", "../../", "../site-private", "/../site-private"):
            ftp.cwd("/")
            with self.assertRaises(ftplib.error_perm, msg=escape):
                ftp.cwd(escape)
            self.assertEqual(ftp.pwd(), "/")
        for target in ("../site-private/secret.txt", "..\\site-private\\secret.txt", "/etc/passwd"):
            with self.assertRaises(ftplib.error_perm, msg=target):
                self.download(ftp, target)

    def test_guests_browse_and_download_but_cannot_upload(self):
        ftp = self.connect("anonymous", "guest@example.com")
        self.assertEqual(self.download(ftp, "data.bin"), BINARY)
        with self.assertRaisesRegex(ftplib.error_perm, "550 Uploads not permitted"):
            ftp.storbinary("STOR guest.bin", io.BytesIO(b"x"))

    # Larger than what the loopback socket buffers can hold, so the download is still running.
    def start_large_download(self, ftp):
        self.site.write_zeros("stopped.bin", 64 << 20)
        self.addCleanup(os.remove, self.site.path("stopped.bin"))
        ftp.voidcmd("TYPE I")
        data = ftp.transfercmd("RETR stopped.bin")
        self.addCleanup(data.close)
        self.assertTrue(data.recv(65536))
        return data

    def test_abort_stops_a_download_and_the_session_goes_on(self):
        ftp = self.connect()
        self.start_large_download(ftp)
        # The transfer's own final reply first, then ABOR's.
        self.assertEqual(ftp.abort(), "426 Connection closed; transfer aborted")
        self.assertEqual(ftp.getresp(), "226 Attempting abort")
        self.assertEqual(ftp.pwd(), "/")

    def test_a_download_whose_data_connection_is_reset_is_aborted(self):
        ftp = self.connect()
        data = self.start_large_download(ftp)
        data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        data.close()
        with self.assertRaisesRegex(ftplib.error_temp, "^426 Connection closed; transfer aborted$"):
            ftp.voidresp()
        self.assertEqual(ftp.pwd(), "/")

    def test_wrong_password_and_unknown_user_are_refused(self):
        for user, password in ((USER, "wrong"), ("mallory", PASSWORD), (USER, "")):
            with self.assertRaisesRegex(ftplib.error_perm, "530 User name and password not permitted"):
                self.connect(user, password)

    def test_the_console_shows_each_user_change(self):
        ftp = self.connect()
        origin = "%s:%d" % ftp.sock.getsockname()
        # Larger than what the loopback socket buffers can hold.
        self.site.write("large.bin", bytes(48 << 20))
        downloading = f"{USER} downloading '{self.site.path('large.bin')}'"
        # A slow reader keeps the download running until the console has shown it.
        shown = lambda: any(line.endswith(downloading) for line in self.site.changes)
        waited = []
        def slow_reader(block):
            if not waited:
                waited.append(e2e.wait_for(shown))
        ftp.retrbinary("RETR large.bin", slow_reader)
        ftp.quit()
        # QUIT forgets the name, so the last line shows none.
        self.assertTrue(e2e.wait_for(lambda: f"{origin} - disconnected" in self.site.changes))
        seen = [line.split(" ", 1)[1] for line in self.site.changes if line.startswith(origin + " ")]
        self.assertEqual(seen[0], "- logging on")
        self.assertIn(f"{USER} browsing", seen)
        self.assertIn(downloading, seen)

    def test_the_console_shows_the_last_change_with_many_users_connected(self):
        # Enough users that listing them all is no longer cheap, so the console holds back
        # some of its reports; the last state must still show.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        idle = []
        self.addCleanup(lambda: [s.close() for s in idle])
        for _ in range(min(2000, min(hard, 4096) - 200)):
            idle.append(socket.create_connection(("127.0.0.1", self.site.port), timeout=20))
            idle[-1].recv(256)
        ftp = self.connect()
        origin = "%s:%d" % ftp.sock.getsockname()
        for _ in range(100):
            ftp.voidcmd("NOOP")
        ftp.quit()
        self.assertTrue(e2e.wait_for(lambda: f"{origin} - disconnected" in self.site.changes))
        ends = {s.getsockname() for s in idle}
        for s in idle:
            s.close()
        left = lambda: {tuple(line.split(" ", 1)[0].rsplit(":", 1)) for line in self.site.changes
                        if line.endswith(" - disconnected")}
        self.assertTrue(e2e.wait_for(
            lambda: {(host, str(port)) for host, port in ends} <= left(), seconds=20))


if __name__ == "__main__":
    e2e.run(None)
