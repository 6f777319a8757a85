# SPDX-License-Identifier: MIT
"""A host written in Python: libTVNSRV.so loaded with ctypes, its events pumped by hand."""
import ctypes
import ftplib
import os
import select
import shutil
import tempfile
import threading
import time
import unittest


class UserInfo(ctypes.Structure):
    _fields_ = [("userName", ctypes.c_char * 256), ("origin", ctypes.c_char * 256),
                ("transferFile", ctypes.c_char * 1024), ("connected", ctypes.c_int32),
                ("loggedIn", ctypes.c_int32), ("transferState", ctypes.c_int32)]


class LoginRequest(ctypes.Structure):
    _fields_ = [("user", ctypes.c_char * 256), ("password", ctypes.c_char * 256),
                ("accepted", ctypes.c_int32), ("fullAccess", ctypes.c_int32)]


NOTIFY = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.POINTER(LoginRequest))
library = ctypes.CDLL(os.environ["TVNSRV"])
library.TVNCreateDaemon.restype = ctypes.c_void_p
library.TVNCreateDaemon.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, NOTIFY]
library.TVNDestroyDaemon.argtypes = [ctypes.c_void_p]
library.TVNGetSocketInfo.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32,
                                     ctypes.POINTER(ctypes.c_int32)]
for name in ("TVNGetFirstUser", "TVNGetNextUser"):
    getattr(library, name).restype = ctypes.c_void_p
library.TVNGetFirstUser.argtypes = [ctypes.c_void_p, ctypes.POINTER(UserInfo)]
library.TVNGetNextUser.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(UserInfo)]
library.TVNKillUser.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


class PythonHost(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvn-ctypes-")
        with open(os.path.join(self.root, "hello.txt"), "wb") as out:
            out.write(b"hello\n")
        self.events = []
        self.callback = NOTIFY(self.notify)  # kept alive as long as the daemon
        self.daemon = library.TVNCreateDaemon(b"127.0.0.1", 0, self.root.encode(), self.callback)
        self.assertTrue(self.daemon)
        address = ctypes.create_string_buffer(32)
        port = ctypes.c_int32()
        self.assertEqual(library.TVNGetSocketInfo(self.daemon, address, 32, ctypes.byref(port)), 1)
        self.assertEqual(address.value, b"127.0.0.1")
        self.port = port.value

    def tearDown(self):
        if self.daemon:
            library.TVNDestroyDaemon(self.daemon)
        shutil.rmtree(self.root)

    def notify(self, event, request):
        self.events.append(event)
        if event == 1:
            login = request.contents
            login.accepted = int(login.user == b"bob" and login.password == b"pw")
            login.fullAccess = 1

    def users(self):
        found, info = [], UserInfo()
        user = library.TVNGetFirstUser(self.daemon, ctypes.byref(info))
        while user:
            found.append((user, info.userName, info.connected))
            user = library.TVNGetNextUser(self.daemon, user, ctypes.byref(info))
        return found

    def serve_while(self, client):
        """Pumps the daemon's events on this thread while client runs on another."""
        outcome = {}

        def run():
            try:
                outcome["result"] = client()
            except Exception as error:  # reported on the test's thread
                outcome["error"] = error

        worker = threading.Thread(target=run)
        worker.start()
        deadline = time.monotonic() + 30
        while worker.is_alive() and time.monotonic() < deadline:
            select.select([library.TVNGetEventFd()], [], [], 0.02)
            library.TVNProcessEvents()
        worker.join(timeout=5)
        self.assertFalse(worker.is_alive(), "the client did not finish")
        if "error" in outcome:
            raise outcome["error"]
        return outcome.get("result")

    def test_greets_logs_in_and_serves_through_the_shared_library(self):
        def client():
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", self.port, timeout=10)
            greeting = ftp.welcome
            ftp.set_pasv(False)
            ftp.login("bob", "pw")
            lines = []
            ftp.retrlines("RETR hello.txt", lines.append)
            return ftp, greeting, lines

        ftp, greeting, lines = self.serve_while(client)
        self.assertEqual(greeting,
                         f"220 Connected to 127.0.0.1:{self.port}, another Tolvane site by Pellmoor Software")
        self.assertEqual(lines, ["hello"])
        self.assertIn(1, self.events)
        [(user, name, connected)] = self.users()
        self.assertEqual((name, connected), (b"bob", 1))
        self.assertEqual(library.TVNKillUser(self.daemon, user), 1)
        self.assertEqual(self.users(), [])
        self.assertEqual(self.serve_while(lambda: ftp.sock.recv(1)), b"")
        ftp.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
