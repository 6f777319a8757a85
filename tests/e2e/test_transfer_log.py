# SPDX-License-Identifier: MIT
"""tvnserve's end-of-transfer lines and its xferlog transfer log, written by real transfers of
ftplib, and the log's rotation by rename and SIGHUP."""
import ftplib
import io
import os
import re
import signal
import socket
import struct
import shutil
import tempfile
import threading
import unittest

import served_site as e2e
from served_site import BINARY, PASSWORD, USER

# Fri Dec 25 14:50:34 2026: ctime's form of the end, in local time.
END_TIME = r"[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}"


def xferlog_fields(line):
    """The fourteen fields after the five words of the time, by their xferlog names."""
    match = re.match(END_TIME + r" (.*)$", line)
    assert match, line
    names = ("seconds", "host", "bytes", "name", "type", "action", "direction", "mode", "user",
             "service", "method", "ident", "status")
    values = match.group(1).split(" ")
    assert len(values) == len(names), line
    return dict(zip(names, values))


def connect(test, user=USER, password=PASSWORD):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", test.site.port, timeout=20)
    ftp.set_pasv(False)
    ftp.login(user, password)
    test.addCleanup(ftp.close)
    return ftp


ENDS = re.compile(r" (download|upload) '.*' \d+ bytes in .* (completed|aborted|failed)$")


def ends(test, count):
    """The first count end-of-transfer lines, once tvnserve has printed them."""
    found = lambda: [line for line in test.site.changes if ENDS.search(line)]
    test.assertTrue(e2e.wait_for(lambda: len(found()) >= count, 20))
    return found()[:count]


class LoggedSite(e2e.SiteTest):
    """A server with a transfer log in a folder of its own."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="tvn-xferlog-")
        cls.log = os.path.join(cls.top, "xfer.log")
        cls.site = e2e.Site(flags=("--transfer-log", cls.log))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.top, ignore_errors=True)

    connect = connect
    ends = ends

    def lines(self, path=None):
        with open(path or self.log) as log:
            return log.read().splitlines()


class Logged(LoggedSite):
    """Every kind of end, field by field, in the log and on the console."""


    def logged(self, count):
        self.assertTrue(e2e.wait_for(lambda: len(self.lines()) >= count))
        return [xferlog_fields(line) for line in self.lines()]

    def test_download_upload_aborted_and_failed_transfers(self):
        self.site.write_zeros("big zeros.bin", 256 << 20)
        ftp = self.connect()
        ftp.retrbinary("RETR data.bin", lambda _: None)
        ftp.storbinary("STOR new\tname.bin", io.BytesIO(b"x" * 1000))
        # Aborted: ABOR while the download runs.
        data = ftp.transfercmd("RETR big zeros.bin")
        data.recv(65536)
        ftp.abort()
        data.close()
        # Failed: the client resets the data connection.
        data = ftp.transfercmd("RETR big zeros.bin")
        data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        data.close()
        with self.assertRaises(ftplib.error_temp):
            ftp.voidresp()
        guest = self.connect("anonymous", "me@example.org")
        guest.retrbinary("RETR text.txt", lambda _: None)
        fields = self.logged(5)
        self.assertEqual(len(fields), 5, fields)
        download, upload, aborted, failed, anonymous = fields
        self.assertEqual((anonymous["mode"], anonymous["user"], anonymous["name"]),
                         ("a", "anonymous", "/text.txt"))
        common = {"host": "127.0.0.1", "action": "_", "mode": "r", "user": USER,
                  "service": "ftp", "method": "0", "ident": "*"}
        self.assertEqual(download, dict(common, seconds=download["seconds"], bytes=str(len(BINARY)),
                                        name="/data.bin", type="b", direction="o", status="c"))
        self.assertEqual(upload, dict(common, seconds=upload["seconds"], bytes="1000",
                                      name="/new\\x09name.bin", type="b", direction="i",
                                      status="c"))
        for stopped in (aborted, failed):
            self.assertEqual(stopped["name"], "/big_zeros.bin")
            self.assertEqual((stopped["direction"], stopped["status"]), ("o", "i"))
            self.assertLess(int(stopped["bytes"]), 256 << 20)
        for each in fields:
            self.assertEqual(each["host"], "127.0.0.1")
            self.assertGreaterEqual(int(each["seconds"]), 1)
        lines = self.ends(4)
        origin = r"127\.0\.0\.1:\d+ " + USER
        self.assertRegex(lines[0], origin + rf" download '/data.bin' {len(BINARY)} bytes in "
                                            r"\d+\.\d\d s \(.+/s\) completed$")
        self.assertRegex(lines[1], origin + r" upload '/new\\x09name.bin' 1000 bytes .* completed$")
        self.assertRegex(lines[2], origin + r" download '/big zeros.bin' \d+ bytes .* aborted$")
        self.assertRegex(lines[3], origin + r" download '/big zeros.bin' \d+ bytes .* failed$")

class Rotated(LoggedSite):
    """The log renamed while transfers go on, then SIGHUP: every transfer has its line."""

    ROUNDS = 40


    def test_rename_and_sighup_lose_no_line(self):
        ftp = self.connect()
        halfway = threading.Event()

        def transfers():
            for i in range(self.ROUNDS):
                ftp.retrbinary("RETR text.txt", lambda _: None)
                if i == self.ROUNDS // 2:
                    halfway.set()

        worker = threading.Thread(target=transfers)
        worker.start()
        self.assertTrue(halfway.wait(60))
        os.rename(self.log, self.log + ".1")
        self.site.process.send_signal(signal.SIGHUP)
        worker.join(60)
        self.ends(self.ROUNDS)
        old = self.lines(self.log + ".1")
        self.assertTrue(e2e.wait_for(lambda: os.path.exists(self.log)))
        new = self.lines()
        self.assertEqual(len(old) + len(new), self.ROUNDS)
        self.assertGreater(len(old), self.ROUNDS // 2)
        # The server is still serving, and into the new file.
        ftp.retrbinary("RETR text.txt", lambda _: None)
        self.assertTrue(e2e.wait_for(lambda: len(self.lines()) == len(new) + 1))


if __name__ == "__main__":
    unittest.main()
