# SPDX-License-Identifier: MIT
"""Real clients over the IPv6 loopback [::1]: curl and Python's ftplib in both modes (ftplib under
TLS too), lftp mirroring both ways (a second mirror up sends nothing, since MFMT kept the
times), rclone, and SITE CHMOD."""
import ftplib
import io
import os
import shutil
import ssl
import subprocess
import tempfile

import served_site as e2e
from served_site import BINARY, PASSWORD, TEXT, USER, ReusingFTP_TLS

# 2020-05-06 07:08:09 UTC, as MDTM writes it.
SOURCE_TIME = 1588748889
SOURCE_STAMP = "20200506070809"


class Ipv6Clients(e2e.ClientTest):
    address = "::1"
    flags = e2e.EXTENSIONS

    def tree(self, top):
        """Files of a mirror below self.work/top, each dated SOURCE_TIME; their bytes by path."""
        files = {"one.txt": b"one\n", "deep/two.bin": BINARY[:70000], "deep/er/three": b""}
        for relative, data in files.items():
            path = os.path.join(self.work, top, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)
            os.utime(path, (SOURCE_TIME, SOURCE_TIME))
        return files

    def lftp(self, script):
        settings = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; "
                    "set cmd:fail-exit yes; ")
        return self.client("lftp", "-d", "-c", f"{settings}open -u {USER},{PASSWORD} "
                           f"ftp://[::1]:{self.site.port}; {script}")

    def ftplib(self, passive):
        ftp = ftplib.FTP()
        ftp.connect("::1", self.site.port, timeout=20)
        ftp.set_pasv(passive)
        ftp.login(USER, PASSWORD)
        self.addCleanup(ftp.close)
        return ftp

    def test_curl_in_both_modes(self):
        for mode in (["--ftp-pasv"], ["--ftp-port", "::1"]):
            with self.subTest(mode=mode):
                done = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "30",
                                       *mode, "--globoff", self.site.url("data.bin")],
                                      capture_output=True)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(done.stdout, BINARY)
        upload = os.path.join(self.work, "curl-up.bin")
        with open(upload, "wb") as out:
            out.write(BINARY[::5])
        done = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "30", "--globoff",
                               "--upload-file", upload, self.site.url("curl-up.bin")],
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(self.site.read("curl-up.bin"), BINARY[::5])

    def test_ftplib_in_both_modes(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                ftp = self.ftplib(passive)
                data = io.BytesIO()
                self.assertEqual(ftp.retrbinary("RETR data.bin", data.write),
                                 "226 Transfer complete")
                self.assertEqual(data.getvalue(), BINARY)
                name = f"ftplib-{passive}.bin"
                ftp.storbinary(f"STOR {name}", io.BytesIO(BINARY[::7]))
                self.assertEqual(self.site.read(name), BINARY[::7])
                lines = []
                ftp.retrlines("RETR text.txt", lines.append)
                self.assertEqual(lines, TEXT.decode().split("\n"))

    def test_lftp_mirrors_up_twice_sending_nothing_the_second_time(self):
        files = self.tree("up")
        code, out = self.lftp("mirror -R up mirrored")
        self.assertEqual(code, 0, out)
        self.assertEqual(e2e.read_tree(self.site.path("mirrored")), files)
        self.assertEqual(out.count("---> STOR "), len(files), out)
        code, out = self.lftp("mirror -R up mirrored")
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count("---> STOR "), 0, out)
        ftp = self.ftplib(True)
        for relative in files:
            self.assertEqual(ftp.sendcmd(f"MDTM mirrored/{relative}"), f"213 {SOURCE_STAMP}")
            self.assertEqual(os.stat(self.site.path(f"mirrored/{relative}")).st_mtime,
                             SOURCE_TIME)

    def test_lftp_mirrors_down(self):
        code, out = self.lftp("mirror sub down")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.local("down/inner.txt"), b"inside\n")

    def test_rclone_copies_both_ways_with_the_times(self):
        files = self.tree("rc-up")
        obscured = subprocess.run(["rclone", "obscure", PASSWORD], capture_output=True, text=True,
                                  check=True).stdout.strip()
        # rclone joins host and port as they are written, so the host is written as in a URL.
        environment = dict(os.environ, RCLONE_CONFIG="/dev/null", RCLONE_FTP_HOST="[::1]",
                           RCLONE_FTP_PORT=str(self.site.port), RCLONE_FTP_USER=USER,
                           RCLONE_FTP_PASS=obscured)

        def rclone(*arguments):
            done = subprocess.run(["rclone", *arguments], cwd=self.work, env=environment,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)

        rclone("copy", "rc-up", ":ftp:rclone")
        self.assertEqual(e2e.read_tree(self.site.path("rclone")), files)
        for relative in files:
            self.assertEqual(os.stat(self.site.path(f"rclone/{relative}")).st_mtime, SOURCE_TIME)
        rclone("copy", ":ftp:rclone", "rc-down")
        self.assertEqual(e2e.read_tree(os.path.join(self.work, "rc-down")), files)

    def test_site_chmod_sets_permission_bits_only(self):
        self.site.write("mode.txt", b"m")
        os.chmod(self.site.path("mode.txt"), 0o644)
        ftp = self.ftplib(True)
        self.assertEqual(ftp.sendcmd("SITE CHMOD 640 mode.txt"), "200 Mode changed")
        self.assertEqual(os.stat(self.site.path("mode.txt")).st_mode & 0o7777, 0o640)
        with self.assertRaises(ftplib.error_perm) as refused:
            ftp.sendcmd("SITE CHMOD 4755 mode.txt")
        self.assertEqual(str(refused.exception), "550 Only permission bits may be set")
        self.assertEqual(os.stat(self.site.path("mode.txt")).st_mode & 0o7777, 0o640)


class Ipv6Tls(e2e.ClientTest):
    address = "::1"
    flags = e2e.EXTENSIONS + ("--tls-required",)

    @classmethod
    def setUpClass(cls):
        # The site's own certificate is made under a configuration folder of the test's own.
        cls.config = tempfile.mkdtemp(prefix="tvn-e2e-config-")
        cls.saved_config = os.environ.get("XDG_CONFIG_HOME")
        os.environ["XDG_CONFIG_HOME"] = cls.config
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.saved_config is None:
            del os.environ["XDG_CONFIG_HOME"]
        else:
            os.environ["XDG_CONFIG_HOME"] = cls.saved_config
        shutil.rmtree(cls.config, ignore_errors=True)

    def test_ftplib_under_prot_p_in_both_modes(self):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE  # self-signed
        for passive in (True, False):
            with self.subTest(passive=passive):
                ftp = ReusingFTP_TLS(context=context)
                ftp.connect("::1", self.site.port, timeout=20)
                ftp.login(USER, PASSWORD)
                ftp.prot_p()
                ftp.set_pasv(passive)
                self.addCleanup(ftp.close)
                data = io.BytesIO()
                self.assertEqual(ftp.retrbinary("RETR data.bin", data.write),
                                 "226 Transfer complete")
                self.assertEqual(data.getvalue(), BINARY)


if __name__ == "__main__":
    for client in ("curl", "lftp"):
        if not shutil.which(client):
            raise SystemExit(f"{client} is not installed")
    e2e.run("rclone")
