# SPDX-License-Identifier: MIT
"""Clients in their default mode, which is passive, against tvnserve with the extensions on."""
import ftplib
import io
import os
import shutil
import subprocess
import tempfile
import unittest

import served_site as e2e
from served_site import BINARY, PASSWORD, USER


def needs(client):
    return unittest.skipUnless(shutil.which(client), f"{client} is not installed")


@needs("curl")
class CurlDefaults(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def curl(self, *arguments, expect=0):
        done = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "30", *arguments],
                              capture_output=True, cwd=self.work)
        self.assertEqual(done.returncode, expect, done.stderr.decode())
        return done.stdout

    def local_file(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def test_download_upload_and_listing_as_typed(self):
        self.assertEqual(self.curl(self.site.url("data.bin")), BINARY)
        self.curl("--upload-file", self.local_file("up.txt", b"passive upload"),
                  self.site.url("curl-passive.txt"))
        self.assertEqual(self.site.read("curl-passive.txt"), b"passive upload")
        self.assertIn(" text.txt\n", self.curl(self.site.url("", user=None)).decode())
        self.assertEqual(self.curl("--disable-epsv", self.site.url("data.bin")), BINARY)

    def test_upload_into_new_folders(self):
        self.curl("--ftp-create-dirs", "--upload-file", self.local_file("deep.bin", BINARY[:999]),
                  self.site.url("curl-new/deeper/deep.bin"))
        self.assertEqual(self.site.read("curl-new/deeper/deep.bin"), BINARY[:999])

    def test_resume_in_both_directions(self):
        half = len(BINARY) // 2
        self.local_file("data.bin", BINARY[:half])
        self.curl("-C", "-", "-o", "data.bin", self.site.url("data.bin"))
        self.assertEqual(self.local("data.bin"), BINARY)
        self.site.write("curl-resumed.bin", BINARY[:half])
        self.curl("-C", "-", "--upload-file", os.path.join(self.work, "data.bin"),
                  self.site.url("curl-resumed.bin"))
        self.assertEqual(self.site.read("curl-resumed.bin"), BINARY)


@needs("lftp")
class LftpDefaults(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def lftp(self, script):
        settings = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; "
                    "set cmd:fail-exit yes; ")
        done = subprocess.run(
            ["lftp", "-c", f"{settings}open -u {USER},{PASSWORD} "
                           f"ftp://127.0.0.1:{self.site.port}; {script}"],
            capture_output=True, timeout=240, cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def test_mirror_both_ways_byte_exact_with_folder_commands(self):
        files = e2e.write_tree(self.site, "lftp-tree")
        self.lftp("mirror lftp-tree down")
        self.assertEqual(e2e.read_tree(os.path.join(self.work, "down")), files)
        os.rename(os.path.join(self.work, "down"), os.path.join(self.work, "up"))
        self.lftp("mirror -R up lftp-back")
        self.assertEqual(e2e.read_tree(self.site.path("lftp-back")), files)
        self.lftp("mkdir lftp-made; mv lftp-back/a/f1.bin lftp-made/moved.bin; "
                  "rm lftp-back/a/f2.bin; rm -r lftp-back/b")
        self.assertEqual(self.site.read("lftp-made/moved.bin"), files["a/f1.bin"])
        self.assertFalse(os.path.exists(self.site.path("lftp-back/a/f2.bin")))
        self.assertFalse(os.path.exists(self.site.path("lftp-back/b")))


@needs("wget")
class WgetDefaults(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def test_mirror_copies_a_tree_exactly(self):
        files = e2e.write_tree(self.site, "wget-passive", per_folder=20)
        code, output = self.client("wget", "--tries=1", "--no-verbose", "-m", "-nH",
                                   self.site.url("wget-passive/"))
        self.assertEqual(code, 0, output)
        self.assertEqual(e2e.read_tree(os.path.join(self.work, "wget-passive"),
                                       leave_out=(".listing",)), files)


@needs("rclone")
class RcloneDefaults(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def rclone(self, *arguments):
        obscured = subprocess.run(["rclone", "obscure", PASSWORD], capture_output=True,
                                  text=True, check=True).stdout.strip()
        remote = f":ftp,host=127.0.0.1,port={self.site.port},user={USER},pass={obscured}:"
        done = subprocess.run(["rclone", "--config", "/dev/null", "--low-level-retries", "1",
                               "--retries", "1", *[a.replace("REMOTE:", remote) for a in arguments]],
                              capture_output=True, timeout=120, cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stderr.decode())

    def test_copy_both_ways(self):
        files = e2e.write_tree(self.site, "rclone-tree", per_folder=15)
        self.rclone("copy", "REMOTE:rclone-tree", "down")
        self.assertEqual(e2e.read_tree(os.path.join(self.work, "down")), files)
        self.rclone("copy", "down", "REMOTE:rclone-back")
        self.assertEqual(e2e.read_tree(self.site.path("rclone-back")), files)


# GNOME Files reaches FTP through gvfs; gio drives the same backend without a desktop.
@needs("gio")
@unittest.skipUnless(shutil.which("dbus-run-session") and os.path.exists("/usr/libexec/gvfsd-ftp"),
                     "gvfs's FTP backend or dbus-run-session is missing")
class GioDefaults(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def test_a_folder_is_copied_into_the_share(self):
        os.makedirs(os.path.join(self.work, "album"))
        pictures = {f"p{i}.jpg": BINARY[i * 1000:i * 1000 + 5000] for i in range(4)}
        for name, data in pictures.items():
            with open(os.path.join(self.work, "album", name), "wb") as out:
                out.write(data)
        share = f"ftp://{USER}@127.0.0.1:{self.site.port}"
        # As the file manager does it: the folder first, then each file into it.
        script = (f"gio mount {share}/ && gio mkdir {share}/album && "
                  + " && ".join(f"gio copy album/{name} {share}/album/" for name in pictures)
                  + f" && gio list {share}/album && gio mount -u {share}/")
        done = subprocess.run(["dbus-run-session", "--", "sh", "-c", script],
                              input=f"{PASSWORD}\n".encode(), capture_output=True,
                              timeout=120, cwd=self.work)
        output = (done.stdout + done.stderr).decode(errors="replace")
        self.assertEqual(done.returncode, 0, output)
        self.assertEqual(e2e.read_tree(self.site.path("album")), pictures)
        for name in pictures:
            self.assertIn(name, done.stdout.decode())


class FtplibDefaults(e2e.SiteTest):
    flags = e2e.EXTENSIONS

    def setUp(self):
        self.ftp = ftplib.FTP()
        self.ftp.connect("127.0.0.1", self.site.port, timeout=20)
        self.ftp.login(USER, PASSWORD)
        self.addCleanup(self.ftp.close)

    def test_facts_names_and_resumed_download(self):
        facts = dict(self.ftp.mlsd())
        self.assertEqual(facts["data.bin"]["type"], "file")
        self.assertEqual(int(facts["data.bin"]["size"]), len(BINARY))
        self.assertEqual(facts["sub"]["type"], "dir")
        self.assertNotIn(".hidden", facts)
        self.assertIn("text.txt", self.ftp.nlst())
        self.assertEqual(self.ftp.size("data.bin"), len(BINARY))
        tail = io.BytesIO()
        self.ftp.retrbinary("RETR data.bin", tail.write, rest=1000)
        self.assertEqual(tail.getvalue(), BINARY[1000:])


if __name__ == "__main__":
    e2e.run(None)
