# SPDX-License-Identifier: MIT
"""The system unit tvnserve.service run by systemd itself, where systemd is PID 1: as _tolvane
with its sandbox it serves port 21, makes the site's certificate in its state folder, binds
passive ports only in the range the unit allows, and takes a new user on `systemctl reload`.
Elsewhere the test is skipped, with a message that says so."""
import ftplib
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

BUILD_UNIT = os.environ["TVN_SYSTEM_UNIT"]
SYSUSERS = os.environ["TVN_SYSUSERS"]
TVNSERVE = os.environ["TVNSERVE"]
LIBRARY = os.environ["TVNSRV"]
UNIT = "tvnserve-check.service"
RUNTIME_UNIT = f"/run/systemd/system/{UNIT}"
ALLOWED_PASSIVE = "50000-50099"


def why_not_here():
    if not os.path.isdir("/run/systemd/system"):
        return "systemd is not PID 1 here, so the system unit cannot be run"
    if os.geteuid() != 0:
        return "only root may start a system unit"
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", 21))
        except OSError:
            return "port 21 is taken on this machine"
    return None


def systemctl(*arguments):
    return subprocess.run(["systemctl", *arguments], capture_output=True, text=True, timeout=60)


class SystemUnit(unittest.TestCase):
    def setUp(self):
        subprocess.run(["systemd-sysusers", SYSUSERS], check=True)
        # Beside the unit's own folders: the program, its site and its served folder, in a
        # place the sandbox lets it read (not /tmp, which is private, nor a home).
        self.top = tempfile.mkdtemp(prefix="tvnserve-check-", dir="/var/lib")
        self.addCleanup(shutil.rmtree, self.top, True)
        os.chmod(self.top, 0o755)
        shutil.copy(TVNSERVE, self.top)
        shutil.copy(LIBRARY, os.path.join(self.top, os.path.basename(LIBRARY)))
        self.root = os.path.join(self.top, "root")
        os.makedirs(self.root)
        with open(os.path.join(self.root, "greeting.txt"), "w") as out:
            out.write("hello\n")
        self.site = os.path.join(self.top, "site.ftp")
        self.write_site(ALLOWED_PASSIVE, {"alice": "secret"})
        with open(BUILD_UNIT) as source:
            unit = source.read()
        command = next(line for line in unit.splitlines() if line.startswith("ExecStart="))
        unit = unit.replace(command, f"ExecStart={self.top}/tvnserve {self.site}")
        unit = unit.replace("[Service]\n", f"[Service]\nEnvironment=LD_LIBRARY_PATH={self.top}\n"
                            f"ReadWritePaths={self.root}\n")
        with open(RUNTIME_UNIT, "w") as out:
            out.write(unit)
        self.addCleanup(self.remove_unit)
        systemctl("daemon-reload")

    def remove_unit(self):
        systemctl("stop", UNIT)
        os.remove(RUNTIME_UNIT)
        systemctl("daemon-reload")

    def write_site(self, passive, users):
        with open(self.site, "w") as out:
            out.write("[Settings]\nLocalAddress=127.0.0.1\nDynamicAddressing=0\nLocalPort=21\n"
                      f"RootFolder={self.root}\nAllowGuests=0\nPassiveMode=1\n"
                      f"PassivePorts={passive}\nEncryption=1\n[Passwords]\n" +
                      "".join(f"{name}={word}\n" for name, word in users.items()))
        shutil.chown(self.site, "root", "_tolvane")
        os.chmod(self.site, 0o640)

    def start(self):
        started = systemctl("start", UNIT)
        self.assertEqual(started.returncode, 0, started.stderr + self.journal())

    def journal(self):
        return subprocess.run(["journalctl", "-u", UNIT, "-n", "40", "--no-pager"],
                              capture_output=True, text=True).stdout

    def download(self, user, password):
        """greeting.txt over explicit TLS in passive mode, or the refusal."""
        client = ftplib.FTP_TLS(context=ssl._create_unverified_context())
        client.connect("127.0.0.1", 21, timeout=20)
        try:
            client.login(user, password)
            client.prot_p()
            received = []
            client.retrbinary("RETR greeting.txt", received.append)
            return b"".join(received)
        except ftplib.Error as refused:
            return str(refused)
        finally:
            client.close()

    def test_it_serves_tls_from_its_state_folder_and_reloads_its_users(self):
        self.start()
        self.assertEqual(self.download("alice", "secret"), b"hello\n", self.journal())
        self.assertTrue(os.path.exists("/var/lib/tolvane/tls/certificate.pem"))
        shown = systemctl("show", UNIT, "-p", "User", "-p", "MainPID").stdout
        self.assertIn("User=_tolvane", shown)

        self.write_site(ALLOWED_PASSIVE, {"alice": "secret", "bob": "other"})
        reloaded = systemctl("reload", UNIT)
        self.assertEqual(reloaded.returncode, 0, reloaded.stderr)
        self.assertEqual(self.download("bob", "other"), b"hello\n", self.journal())

    def test_passive_ports_outside_the_units_range_cannot_be_bound(self):
        self.write_site("40000-40009", {"alice": "secret"})
        self.start()
        self.assertNotEqual(self.download("alice", "secret"), b"hello\n")


if __name__ == "__main__":
    if reason := why_not_here():
        print(f"SKIP: {reason}")
        sys.exit(77)  # CTest's SKIP_RETURN_CODE: shown as skipped, never as passed
    unittest.main()
