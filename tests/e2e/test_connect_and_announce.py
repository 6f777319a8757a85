# SPDX-License-Identifier: MIT
"""How clients find the real tvnserve: the URLs it prints, its terminal QR code read back by
zbarimg, and its DNS-SD announcement seen by avahi-browse in a private network namespace with
its own D-Bus system bus and avahi-daemon."""
import ftplib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from served_site import TVNSERVE

HERE = os.path.dirname(os.path.abspath(__file__))
QUIET = 4  # the light modules the terminal code draws around itself

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
"""
AVAHI_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-workstation=no
publish-hinfo=no
"""


def start(arguments, env=None):
    """tvnserve with these arguments and the lines it printed up to its first URL."""
    process = subprocess.Popen([TVNSERVE, *arguments], stdout=subprocess.PIPE, text=True, env=env)
    lines = []
    for line in process.stdout:
        lines.append(line.rstrip("\n"))
        if line.startswith("Connect to") or len(lines) > 10:
            break
    return process, lines


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=10)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def read_until(process, wanted, limit=200):
    """The lines process prints up to the first that contains wanted (at most limit lines)."""
    lines = []
    for line in process.stdout:
        lines.append(line.rstrip("\n"))
        if wanted in line or len(lines) >= limit:
            break
    return lines


def terminal_code_as_bitmap(lines, path):
    """The half-block drawing as a plain bitmap, four pixels per module, dark modules black."""
    rows = []
    for line in lines:
        cells = line.removeprefix("\x1b[97;40m").removesuffix("\x1b[0m")
        top = [c in "\u2588\u2580" for c in cells]
        bottom = [c in "\u2588\u2584" for c in cells]
        rows.extend([top, bottom])
    scale = 4
    with open(path, "w") as image:
        image.write(f"P1\n{len(rows[0]) * scale} {len(rows) * scale}\n")
        for row in rows:
            text = " ".join("0" if light else "1" for light in row for _ in range(scale))
            image.write((text + "\n") * scale)


class ConnectUrls(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvn-connect-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_the_url_of_the_served_address_follows_and_its_qr_code_reads_back_as_it(self):
        process, lines = start(["--address", "127.0.0.1", "--port", "0", "--root", self.root,
                                "--user", "bob=pw", "--qr"])
        try:
            port = int(lines[0].rsplit(":", 1)[1])
            # The code is square: its first line, all quiet zone, gives its height.
            code = [process.stdout.readline().rstrip("\n")]
            side = len(code[0].removeprefix("\x1b[97;40m").removesuffix("\x1b[0m"))
            code += [process.stdout.readline().rstrip("\n") for _ in range((side + 1) // 2 - 1)]
        finally:
            self.assertEqual(stop(process), 0)
        url = f"ftp://bob@127.0.0.1:{port}/"
        self.assertIn(f"Connect to {url}", lines)
        bitmap = os.path.join(self.root, "code.pbm")
        terminal_code_as_bitmap(code, bitmap)
        read = subprocess.run(["zbarimg", "--quiet", "--raw", bitmap], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(read.stdout.strip(), url)

    def test_guests_get_a_url_without_a_user_and_the_standard_port_is_left_out(self):
        process, lines = start(["--address", "127.0.0.1", "--port", "0", "--root", self.root,
                                "--user", "bob=pw", "--guests"])
        port = int(lines[0].rsplit(":", 1)[1])
        self.assertEqual(stop(process), 0)
        self.assertIn(f"Connect to ftp://127.0.0.1:{port}/", lines)

    def test_without_an_avahi_daemon_one_line_says_so_and_serving_goes_on(self):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.root}/no-bus")
        process, lines = start(["--port", "0", "--root", self.root, "--guests", "--announce"],
                               env=env)
        try:
            port = int(lines[0].rsplit(":", 1)[1])
            said = read_until(process, "announce")
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", port, timeout=10)
                client.login("anonymous", "a@b")
        finally:
            self.assertEqual(stop(process), 0)
        self.assertTrue(said[-1].startswith("no Avahi daemon answers"), said)

    def test_a_site_for_this_machine_only_is_not_announced(self):
        process, lines = start(["--address", "127.0.0.1", "--port", "0", "--root", self.root,
                                "--guests", "--announce=Here"])
        try:
            said = read_until(process, "announce")
        finally:
            self.assertEqual(stop(process), 0)
        self.assertEqual(said[-1],
                         "Not announced on the local network: only this machine is served")


def in_private_network():
    """Runs this file's announcement test again inside a new network and mount namespace."""
    command = ["unshare", "--net", "--mount"]
    if os.geteuid() != 0:
        command[1:1] = ["--user", "--map-root-user"]
    env = dict(os.environ, TVN_PRIVATE_NETWORK="1")
    return subprocess.run(command + [sys.executable, "-W", "ignore::ResourceWarning",
                                     os.path.abspath(__file__), "Announcement"],
                          env=env, timeout=240).returncode


class Announcement(unittest.TestCase):
    """In a namespace of its own: loopback with multicast, a private system bus, avahi-daemon."""

    def setUp(self):
        if os.environ.get("TVN_PRIVATE_NETWORK") != "1":
            self.skipTest("runs inside the private network namespace")
        self.top = tempfile.mkdtemp(prefix="tvn-announce-")
        self.addCleanup(shutil.rmtree, self.top, True)
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        # avahi-daemon keeps its pid file and socket in /run: a private one keeps them apart
        # from the machine's.
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)
        subprocess.run(["ip", "link", "set", "lo", "up", "multicast", "on"], check=True)
        socket = os.path.join(self.top, "system_bus")
        with open(os.path.join(self.top, "bus.conf"), "w") as config:
            config.write(BUS_CONFIG.format(socket=socket))
        with open(os.path.join(self.top, "avahi.conf"), "w") as config:
            config.write(AVAHI_CONFIG)
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={socket}")
        self.bus = self.service(["dbus-daemon", "--nofork", "--config-file",
                                 os.path.join(self.top, "bus.conf")])
        self.wait_for_path(socket)
        self.avahi = self.service(["avahi-daemon", "--no-drop-root", "--no-chroot",
                                   "--no-rlimits", "-f", os.path.join(self.top, "avahi.conf")])
        self.wait_for_path("/run/avahi-daemon/socket")

    def service(self, command):
        process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(stop, process)
        return process

    def wait_for_path(self, path):
        for _ in range(100):
            if os.path.exists(path):
                return
            time.sleep(0.1)
        self.fail(f"{path} did not appear")

    def browse(self):
        """avahi-browse's resolved _ftp._tcp services as (name, address, port, txt)."""
        out = subprocess.run(["avahi-browse", "-rpt", "_ftp._tcp"], env=self.env,
                             capture_output=True, text=True, timeout=60).stdout
        found = []
        for line in out.splitlines():
            fields = line.split(";")
            if fields[0] == "=":
                # The parsable form writes special characters of a name as \DDD in decimal.
                name = re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), fields[3])
                found.append((name, fields[7], int(fields[8]), fields[9]))
        return found

    def test_the_site_is_found_with_its_port_and_is_gone_once_tvnserve_stops(self):
        root = os.path.join(self.top, "site")
        os.mkdir(root)
        process, lines = start(["--port", "0", "--root", root, "--guests",
                                "--announce=Tolvane test site"], env=self.env)
        try:
            port = int(lines[0].rsplit(":", 1)[1])
            said = read_until(process, "nnounce")
            self.assertEqual(said[-1],
                             "Announced on the local network as 'Tolvane test site' (_ftp._tcp)")
            self.assertIn(("Tolvane test site", "127.0.0.1", port, '"path=/"'), self.browse())
        finally:
            self.assertEqual(stop(process), 0)
        # The withdrawal's goodbye leaves the record in the daemon's cache for a second.
        for _ in range(20):
            if not self.browse():
                break
            time.sleep(0.5)
        self.assertEqual(self.browse(), [])


class AnnouncementInItsNamespace(unittest.TestCase):
    def test_announcement(self):
        if os.environ.get("TVN_PRIVATE_NETWORK") == "1":
            self.skipTest("already inside")
        self.assertEqual(in_private_network(), 0)


if __name__ == "__main__":
    unittest.main()
