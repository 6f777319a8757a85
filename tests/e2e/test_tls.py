# SPDX-License-Identifier: MIT
"""Explicit TLS end to end: tvnserve --tls with the site's own certificate, data connections
that must resume the control connection's session (the default), against Python's
ftplib.FTP_TLS with the README's subclass that resumes, curl --ssl-reqd (passive: Debian 12's
curl hangs on active-mode FTPS) and lftp with ftp:ssl-force, in both modes where the client
allows; and plain FTP_TLS, which never resumes, with --tls-no-session-reuse."""
import ftplib
import hashlib
import io
import os
import shutil
import ssl
import subprocess
import tempfile
import unittest

import served_site as e2e
from served_site import BINARY, PASSWORD, USER, ReusingFTP_TLS

# The site's certificate is made under a configuration folder of the test's own.
CONFIG = tempfile.mkdtemp(prefix="tvn-e2e-config-")
os.environ["XDG_CONFIG_HOME"] = CONFIG

FINGERPRINT_LINE = "TLS certificate SHA-256 fingerprint: "


def client_context():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE  # self-signed: the fingerprint is compared instead
    return context


def skip_without(program):
    return unittest.skipUnless(shutil.which(program), f"{program} is not installed")


class TlsSite(e2e.ClientTest):
    flags = e2e.EXTENSIONS + ("--tls",)

    def connect(self, passive, client_class=ReusingFTP_TLS):
        ftp = client_class(context=client_context())
        ftp.connect("127.0.0.1", self.site.port, timeout=20)
        ftp.auth()
        ftp.login(USER, PASSWORD)
        ftp.prot_p()
        ftp.set_pasv(passive)
        self.addCleanup(ftp.close)
        return ftp

    def test_the_printed_fingerprint_is_the_one_the_client_sees(self):
        self.assertTrue(e2e.wait_for(lambda: any(line.startswith(FINGERPRINT_LINE)
                                                 for line in self.site.changes)))
        printed = next(line for line in self.site.changes if line.startswith(FINGERPRINT_LINE))
        ftp = self.connect(True)
        seen = hashlib.sha256(ftp.sock.getpeercert(binary_form=True)).hexdigest().upper()
        self.assertEqual(printed[len(FINGERPRINT_LINE):].replace(":", ""), seen)
        key = os.path.join(CONFIG, "tolvane", "tls", "key.pem")
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)

    def test_ftplib_moves_files_exactly_under_prot_p_in_both_modes(self):
        for passive in (False, True):
            with self.subTest(passive=passive):
                ftp = self.connect(passive)
                data = io.BytesIO()
                self.assertEqual(ftp.retrbinary("RETR data.bin", data.write),
                                 "226 Transfer complete")
                self.assertEqual(data.getvalue(), BINARY)
                upload = BINARY[::-1]
                self.assertEqual(ftp.storbinary("STOR up.bin", io.BytesIO(upload)),
                                 "226 Transfer complete")
                self.assertEqual(self.site.read("up.bin"), upload)
                lines = []
                ftp.retrlines("LIST", lines.append)
                self.assertTrue(any(line.endswith(" data.bin") for line in lines))

    def test_ftplib_resumes_a_download_under_tls(self):
        ftp = self.connect(True)
        data = io.BytesIO()
        ftp.retrbinary("RETR data.bin", data.write, rest=1000)
        self.assertEqual(data.getvalue(), BINARY[1000:])

    @skip_without("curl")
    def test_curl_with_ssl_reqd_downloads_and_uploads_in_passive_mode(self):
        with open(os.path.join(self.work, "out.bin"), "wb") as out:
            out.write(BINARY[:12345])
        code, output = self.client("curl", "--silent", "--show-error", "--ssl-reqd",
                                   "--insecure", "-T", "out.bin", self.site.url("curl.bin"))
        self.assertEqual(code, 0, output)
        self.assertEqual(self.site.read("curl.bin"), BINARY[:12345])
        code, output = self.client("curl", "--silent", "--show-error", "--ssl-reqd",
                                   "--insecure", "-o", "in.bin", self.site.url("data.bin"))
        self.assertEqual(code, 0, output)
        self.assertEqual(self.local("in.bin"), BINARY)

    @skip_without("lftp")
    def test_lftp_mirrors_both_ways_with_protected_data_in_both_modes(self):
        files = e2e.write_tree(self.site, "tree", per_folder=20)
        for passive in ("true", "false"):
            with self.subTest(passive=passive):
                down = os.path.join(self.work, "down-" + passive)
                script = (f"set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                          f"set ssl:verify-certificate no; set ftp:passive-mode {passive}; "
                          f"set net:max-retries 1; "
                          f"open -u {USER},{PASSWORD} 127.0.0.1:{self.site.port}; "
                          f"mirror tree {down}; mirror -R {down} back-{passive}; bye")
                code, output = self.client("lftp", "-c", script)
                self.assertEqual(code, 0, output)
                self.assertEqual(e2e.read_tree(down), files)
                self.assertEqual(e2e.read_tree(self.site.path("back-" + passive)), files)


class TlsWithoutSessionReuseSite(e2e.ClientTest):
    """Plain ftplib.FTP_TLS, which never resumes, where the operator has let reuse go."""
    flags = e2e.EXTENSIONS + ("--tls", "--tls-no-session-reuse")

    def test_plain_ftp_tls_moves_files_in_both_modes(self):
        for passive in (False, True):
            with self.subTest(passive=passive):
                ftp = TlsSite.connect(self, passive, ftplib.FTP_TLS)
                data = io.BytesIO()
                self.assertEqual(ftp.retrbinary("RETR data.bin", data.write),
                                 "226 Transfer complete")
                self.assertEqual(data.getvalue(), BINARY)
                self.assertEqual(ftp.storbinary("STOR plain.bin", io.BytesIO(BINARY)),
                                 "226 Transfer complete")
                self.assertEqual(self.site.read("plain.bin"), BINARY)


class RequiredTlsSite(e2e.SiteTest):
    flags = e2e.EXTENSIONS + ("--tls-required",)

    def test_a_clear_login_is_refused_and_a_protected_one_served(self):
        clear = ftplib.FTP()
        clear.connect("127.0.0.1", self.site.port, timeout=20)
        self.addCleanup(clear.close)
        with self.assertRaises(ftplib.error_perm) as refused:
            clear.login(USER, PASSWORD)
        self.assertEqual(str(refused.exception), "530 Login requires encryption")
        ftp = ReusingFTP_TLS(context=client_context())
        ftp.connect("127.0.0.1", self.site.port, timeout=20)
        self.addCleanup(ftp.close)
        ftp.login(USER, PASSWORD)  # FTP_TLS says AUTH TLS first
        with self.assertRaises(ftplib.error_perm) as clearData:
            ftp.retrbinary("RETR data.bin", lambda _: None)
        self.assertEqual(str(clearData.exception), "521 Data connections must be encrypted")
        ftp.prot_p()
        data = io.BytesIO()
        ftp.retrbinary("RETR data.bin", data.write)
        self.assertEqual(data.getvalue(), BINARY)


class TlsFilesOthersControl(unittest.TestCase):
    """SECURITY: tvnserve --tls refuses, with exit code 2 and the file's name, what another user
    of the machine could have planted or could read."""

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tvn-e2e-tls-files-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.root = os.path.join(self.top, "site")
        os.mkdir(self.root)

    def serve(self, config, *flags):
        return subprocess.run(
            [e2e.TVNSERVE, "--address=127.0.0.1", "--port=0", f"--root={self.root}", *flags],
            capture_output=True, text=True, timeout=30, env={**os.environ, "XDG_CONFIG_HOME": config},
            stdin=subprocess.DEVNULL)

    def test_a_link_planted_at_the_key_path_is_refused_and_its_target_kept(self):
        config = os.path.join(self.top, "config")
        folder = os.path.join(config, "tolvane", "tls")
        os.makedirs(folder, mode=0o700)
        victim = os.path.join(self.top, "victim.txt")
        with open(victim, "w") as out:
            out.write("the victim's own file\n")
        os.symlink(victim, os.path.join(folder, "key.pem"))
        done = self.serve(config, "--tls")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(f"TLS: the key '{folder}/key.pem' is a symbolic link", done.stderr)
        with open(victim) as kept:
            self.assertEqual(kept.read(), "the victim's own file\n")

    def test_a_key_that_others_can_read_is_refused_with_its_mode(self):
        certificate = os.path.join(self.top, "cert.pem")
        key = os.path.join(self.top, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=localhost", "-days", "1",
                        "-keyout", key, "-out", certificate], check=True, capture_output=True,
                       timeout=60)
        os.chmod(key, 0o644)
        done = self.serve(os.path.join(self.top, "unused"), "--tls", f"--tls-cert={certificate}",
                          f"--tls-key={key}")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(f"TLS: the key '{key}' can be read by other users (mode 0644)", done.stderr)
        self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    try:
        e2e.run(None)
    finally:
        shutil.rmtree(CONFIG, ignore_errors=True)
