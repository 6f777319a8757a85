"""A real tvnserve on 127.0.0.1 serving a fresh folder, for tests that drive real FTP clients."""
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


class Site:
    """The served folder and the server process; stop() checks that it ends cleanly."""

    def __init__(self, guests=True):
        self.top = tempfile.mkdtemp(prefix="tvn-e2e-")
        self.root = os.path.join(self.top, "site")
        os.makedirs(os.path.join(self.root, "sub"))
        os.makedirs(os.path.join(self.top, "site-private"))
        self.write("text.txt", TEXT)
        self.write("data.bin", BINARY)
        self.write(".hidden", b"not for clients")
        self.write("sub/inner.txt", b"inside\n")
        self.write("../site-private/secret.txt", b"outside the root\n")
        arguments = [TVNSERVE, "--address", "127.0.0.1", "--port", "0", "--root", self.root,
                     "--user", f"{USER}={PASSWORD}"]
        if guests:
            arguments.append("--guests")
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().strip()
        if not first.startswith("Listening on 127.0.0.1:"):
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

    def read(self, relative):
        with open(self.path(relative), "rb") as source:
            return source.read()

    def url(self, relative="", user=USER, password=PASSWORD):
        login = f"{user}:{password}@" if user else ""
        return f"ftp://{login}127.0.0.1:{self.port}/{relative}"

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


def wait_for(condition, seconds=5.0):
    """Polls condition until it holds or the time is up; its last answer."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


class SiteTest(unittest.TestCase):
    """One server for the test case's methods; every method gets the same starting files."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site()

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()


def run(client):
    """Run the tests of the calling module, skipping them when the client is missing."""
    if client and not shutil.which(client):
        raise SystemExit(f"{client} is not installed")
    unittest.main(verbosity=2)
