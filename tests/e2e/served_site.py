# SPDX-License-Identifier: MIT
"""A real tvnserve on 127.0.0.1 (or ::1) serving a fresh folder, for tests that drive real FTP
clients."""
import ftplib
import os
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

TVNSERVE = os.environ.get("TVNSERVE", "tvnserve")
USER, PASSWORD = "bob", "s3cret"

TEXT = b"first line\nsecond line\n\nlast line without end"
BINARY = bytes(range(256)) * 16 + random.Random(5).randbytes(3 << 20)
# The extensions a newcomer's clients need, as tvnserve switches them on.
EXTENSIONS = ("--passive", "--extended", "--file-management")


class Site:
    """The served folder and the server process; stop() checks that it ends cleanly."""

    def __init__(self, guests=True, flags=(), address="127.0.0.1", program=None,
                 preexec_fn=None):
        self.top = tempfile.mkdtemp(prefix="tvn-e2e-")
        self.root = os.path.join(self.top, "site")
        os.makedirs(os.path.join(self.root, "sub"))
        os.makedirs(os.path.join(self.top, "site-private"))
        self.write("text.txt", TEXT)
        self.write("data.bin", BINARY)
        self.write(".hidden", b"not for clients")
        self.write("sub/inner.txt", b"inside\n")
        self.write("../site-private/secret.txt", b"outside the root\n")
        # The host as a URL writes it: an IPv6 address in brackets.
        self.host = f"[{address}]" if ":" in address else address
        arguments = [program or TVNSERVE, "--address", address, "--port", "0", "--root", self.root,
                     "--user", f"{USER}={PASSWORD}"]
        if guests:
            arguments.append("--guests")
        arguments.extend(flags)
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, text=True,
                                        preexec_fn=preexec_fn)
        first = self.process.stdout.readline().strip()
        if not first.startswith(f"Listening on {self.host}:"):
            self.process.kill()
            raise RuntimeError(f"tvnserve did not start: {first!r}")
        self.port = int(first.rsplit(":", 1)[1])
        self.changes = []
        self._reader = threading.Thread(target=self._read_changes, daemon=True)
        self._reader.start()

    def _read_changes(self):
        for line in self.process.stdout:
            self.changes.append(line.rstrip("\n"))

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data):
        with open(self.path(relative), "wb") as out:
            out.write(data)

    def write_zeros(self, relative, size):
        """A file of size zero bytes that costs no disk: for transfers that must be stopped."""
        with open(self.path(relative), "wb") as out:
            out.truncate(size)

    def read(self, relative):
        with open(self.path(relative), "rb") as source:
            return source.read()

    def url(self, relative="", user=USER, password=PASSWORD):
        login = f"{user}:{password}@" if user else ""
        return f"ftp://{login}{self.host}:{self.port}/{relative}"

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout=10)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self._reader.join(timeout=5)
            shutil.rmtree(self.top, ignore_errors=True)
        if code != 0:
            raise AssertionError(f"tvnserve ended with {code}")


class ReusingFTP_TLS(ftplib.FTP_TLS):
    """FTP_TLS whose protected data connections resume the control connection's session, as
    the server requires by default and the README gives it."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host,
                                            session=self.sock.session)
        return conn, size


def write_tree(site, top, folders=("a", "b", "c/d"), per_folder=80):
    """A few hundred small files of differing sizes below top; their bytes by relative path."""
    files = {}
    rng = random.Random(11)
    for folder in folders:
        os.makedirs(site.path(os.path.join(top, folder)), exist_ok=True)
        for i in range(per_folder):
            relative = os.path.join(folder, f"f{i}.bin")
            files[relative] = rng.randbytes(i * 37)
            site.write(os.path.join(top, relative), files[relative])
    return files


def read_tree(top, leave_out=()):
    """The bytes of every file below top, by relative path, without the names in leave_out."""
    files = {}
    for folder, _, names in os.walk(top):
        for name in names:
            if name not in leave_out:
                path = os.path.join(folder, name)
                with open(path, "rb") as source:
                    files[os.path.relpath(path, top)] = source.read()
    return files


def wait_for(condition, seconds=20.0):
    """Polls condition until it holds or the time is up; its last answer. Every wait is for
    something that must come, so the bound only matters on a machine too busy to be quick."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


class SiteTest(unittest.TestCase):
    """One server for the test case's methods; every method gets the same starting files."""

    flags = ()  # tvnserve's flags beyond the site and its users
    address = "127.0.0.1"

    @classmethod
    def setUpClass(cls):
        cls.site = Site(flags=cls.flags, address=cls.address)

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()


class ClientTest(SiteTest):
    """A SiteTest whose methods each get an empty local folder, self.work, for a client's files."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tvn-client-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def local(self, relative):
        with open(os.path.join(self.work, relative), "rb") as source:
            return source.read()

    def client(self, *arguments, timeout=120):
        """Runs a client in self.work to its end; its exit code and its output, both streams."""
        done = subprocess.run(arguments, cwd=self.work, capture_output=True, timeout=timeout)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")


def run(client):
    """Run the tests of the calling module, skipping them when the client is missing."""
    if client and not shutil.which(client):
        raise SystemExit(f"{client} is not installed")
    unittest.main(verbosity=2)
