# SPDX-License-Identifier: MIT
"""`cmake --install` into a temporary DESTDIR: the installed tree, building another program
against it, and the installed programs serving from where they were put."""
import ftplib
import gzip
import os
import re
import shutil
import signal
import subprocess
import struct
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import served_site

ENV = os.environ
PREFIX = ENV["TVN_PREFIX"]
BINDIR, LIBDIR = ENV["TVN_BINDIR"], ENV["TVN_LIBDIR"]
INCLUDEDIR, DATADIR = ENV["TVN_INCLUDEDIR"], ENV["TVN_DATADIR"]
VERSION = ENV["TVN_VERSION"]
MAJOR = VERSION.split(".")[0]
WITH_MANAGER = ENV["TVN_WITH_MANAGER"] == "1"
DESKTOP_ID = ENV["TVN_DESKTOP_ID"]
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SYSCONFDIR = ENV["TVN_SYSCONFDIR"]
SYSTEM_UNIT = "lib/systemd/system/tvnserve.service"
UNITS = ("lib/systemd/user/tvnserve@.service", SYSTEM_UNIT)
# systemd-analyze security's "OK" ends at 2.5 exposure points out of 10.
MOST_EXPOSURE = 2.5
HOST_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host.c")
CONSUMER = os.path.join(os.path.dirname(HOST_SOURCE), "consumer")

stage = ""  # the DESTDIR


def installed(relative):
    """Where an installed file lies in the stage."""
    return stage + os.path.join(PREFIX, relative)


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=120, **options)


def with_library(**extra):
    """The environment for a program built without a run path to the staged library."""
    return dict(ENV, LD_LIBRARY_PATH=installed(LIBDIR), **extra)


def setUpModule():
    global stage
    stage = tempfile.mkdtemp(prefix="tvn-install-")
    done = run([ENV["CMAKE"], "--install", ENV["TVN_BUILD"]], env=dict(ENV, DESTDIR=stage))
    if done.returncode != 0:
        raise AssertionError(done.stdout + done.stderr)


def tearDownModule():
    shutil.rmtree(stage, ignore_errors=True)


class InstalledTree(unittest.TestCase):
    def test_the_files_are_where_the_gnu_layout_puts_them(self):
        expected = [
            f"{BINDIR}/tvnserve",
            f"{DATADIR}/man/man1/tvnserve.1.gz",
            "lib/systemd/user/tvnserve@.service",
            SYSTEM_UNIT,
            "lib/sysusers.d/tolvane-server.conf",
            f"{SYSCONFDIR}/tolvane/site.ftp",
            f"{SYSCONFDIR}/logrotate.d/tolvane-server",
            f"{LIBDIR}/libTVNSRV.so.{VERSION}",
            f"{INCLUDEDIR}/tvnsrv.h",
            f"{LIBDIR}/pkgconfig/tvnsrv.pc",
            f"{LIBDIR}/cmake/TVNSRV/TVNSRVConfig.cmake",
            f"{LIBDIR}/cmake/TVNSRV/TVNSRVConfigVersion.cmake",
        ]
        if WITH_MANAGER:
            expected += [
                f"{BINDIR}/tvnmgr",
                f"{DATADIR}/man/man1/tvnmgr.1.gz",
                f"{DATADIR}/applications/{DESKTOP_ID}.desktop",
                f"{DATADIR}/metainfo/{DESKTOP_ID}.metainfo.xml",
                f"{DATADIR}/mime/packages/{DESKTOP_ID}.xml",
                f"{DATADIR}/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg",
            ] + [f"{DATADIR}/icons/hicolor/{n}x{n}/apps/{DESKTOP_ID}.png" for n in ICON_SIZES]
        for relative in expected:
            with self.subTest(relative):
                self.assertTrue(os.path.isfile(installed(relative)))
        for program in ("tvnserve", "tvnmgr") if WITH_MANAGER else ("tvnserve",):
            self.assertTrue(os.access(installed(f"{BINDIR}/{program}"), os.X_OK))

    def test_the_library_carries_its_major_version_as_soname(self):
        for link, target in [(f"libTVNSRV.so.{MAJOR}", f"libTVNSRV.so.{VERSION}"),
                             ("libTVNSRV.so", f"libTVNSRV.so.{MAJOR}")]:
            with self.subTest(link):
                self.assertEqual(os.readlink(installed(f"{LIBDIR}/{link}")), target)
        dynamic = run(["readelf", "-d", installed(f"{LIBDIR}/libTVNSRV.so.{VERSION}")]).stdout
        self.assertIn(f"Library soname: [libTVNSRV.so.{MAJOR}]", dynamic)

    def test_pkg_config_names_the_installed_header_and_library(self):
        flags = self.pkg_config("--cflags", "--libs")
        self.assertIn(f"-L{installed(LIBDIR)}", flags)
        self.assertIn("-lTVNSRV", flags)
        self.assertEqual(self.pkg_config("--modversion"), [VERSION])
        self.assertEqual(self.pkg_config("--variable=includedir"), [installed(INCLUDEDIR)])

    def test_a_c_host_built_with_pkg_config_runs(self):
        host = os.path.join(stage, "host-pkg-config")
        built = run([ENV["CC"], HOST_SOURCE, "-o", host, *self.pkg_config("--cflags", "--libs")])
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assert_host_runs(host)

    def test_a_c_host_built_with_find_package_runs(self):
        build = os.path.join(stage, "consumer")
        configured = run([ENV["CMAKE"], "-S", CONSUMER, "-B", build,
                          f"-DCMAKE_PREFIX_PATH={installed('')}", f"-DCMAKE_C_COMPILER={ENV['CC']}"])
        self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
        built = run([ENV["CMAKE"], "--build", build])
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.assert_host_runs(os.path.join(build, "host"))

    @unittest.skipUnless(ENV["TVN_RUNPATH"], "the library is installed on the system's path")
    def test_the_installed_programs_find_the_installed_library_themselves(self):
        for program in ("tvnserve", "tvnmgr") if WITH_MANAGER else ("tvnserve",):
            with self.subTest(program):
                resolved = run(["ldd", installed(f"{BINDIR}/{program}")],
                               env={k: v for k, v in ENV.items() if k != "LD_LIBRARY_PATH"})
                line = next(l for l in resolved.stdout.splitlines() if "libTVNSRV" in l)
                found = line.split("=>")[1].split("(")[0].strip()
                self.assertEqual(os.path.realpath(found),
                                 os.path.realpath(installed(f"{LIBDIR}/libTVNSRV.so.{MAJOR}")))

    def test_the_installed_console_host_serves_a_download(self):
        served_site.TVNSERVE = installed(f"{BINDIR}/tvnserve")
        os.environ["LD_LIBRARY_PATH"] = installed(LIBDIR)
        try:
            site = served_site.Site()
        finally:
            del os.environ["LD_LIBRARY_PATH"]
        try:
            with ftplib.FTP() as client:
                client.connect("127.0.0.1", site.port, timeout=20)
                client.login(served_site.USER, served_site.PASSWORD)
                client.set_pasv(False)
                chunks = []
                client.retrbinary("RETR text.txt", chunks.append)
            self.assertEqual(b"".join(chunks), served_site.TEXT)
        finally:
            site.stop()
        shown = run([served_site.TVNSERVE, "--version"], env=with_library())
        self.assertEqual(shown.returncode, 0)
        self.assertIn(VERSION, shown.stdout)

    @unittest.skipUnless(WITH_MANAGER, "built without the manager")
    def test_the_installed_manager_hands_over_to_the_console_host_beside_it(self):
        home = tempfile.mkdtemp(prefix="tvn-install-home-", dir=stage)
        os.makedirs(os.path.join(home, "site"))
        profile = os.path.join(home, "site.ftp")
        with open(profile, "w") as out:
            out.write("[Settings]\nLocalAddress=127.0.0.1\nDynamicAddressing=0\nLocalPort=0\n"
                      f"RootFolder={home}/site\nAllowGuests=1\n")
        env = with_library(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        process = subprocess.Popen([installed(f"{BINDIR}/tvnmgr"), profile], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            first = process.stdout.readline().strip()
            self.assertTrue(first.startswith("Listening on 127.0.0.1:"), first)
            self.assertEqual(os.readlink(f"/proc/{process.pid}/exe"),
                             installed(f"{BINDIR}/tvnserve"))
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                self.assertEqual(process.wait(timeout=10), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()

    @unittest.skipUnless(WITH_MANAGER, "built without the manager")
    def test_the_desktop_files_pass_the_desktops_own_checks(self):
        entry = installed(f"{DATADIR}/applications/{DESKTOP_ID}.desktop")
        for check in (["desktop-file-validate", entry],
                      ["appstreamcli", "validate", "--no-net",
                       installed(f"{DATADIR}/metainfo/{DESKTOP_ID}.metainfo.xml")]):
            with self.subTest(check[0]):
                done = run(check)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(entry) as source:
            lines = source.read().splitlines()
        for line in ("Exec=tvnmgr %f", f"Icon={DESKTOP_ID}",
                     "MimeType=application/x-tolvane.profile.1;"):
            self.assertIn(line, lines)
        component = ElementTree.parse(
            installed(f"{DATADIR}/metainfo/{DESKTOP_ID}.metainfo.xml")).getroot()
        self.assertEqual(component.find("releases/release").get("version"), VERSION)
        for license in ("project_license", "metadata_license"):
            self.assertEqual(component.findtext(license), "MIT")

    @unittest.skipUnless(WITH_MANAGER, "built without the manager")
    def test_profiles_are_one_mime_type_by_their_suffix(self):
        namespace = "{http://www.freedesktop.org/standards/shared-mime-info}"
        package = ElementTree.parse(installed(f"{DATADIR}/mime/packages/{DESKTOP_ID}.xml"))
        types = package.getroot().findall(f"{namespace}mime-type")
        self.assertEqual([t.get("type") for t in types], ["application/x-tolvane.profile.1"])
        self.assertEqual([g.get("pattern") for g in types[0].findall(f"{namespace}glob")],
                         ["*.ftp"])

    @unittest.skipUnless(WITH_MANAGER, "built without the manager")
    def test_each_icon_has_its_folders_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = installed(f"{DATADIR}/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png")
                with open(path, "rb") as image:
                    header = image.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", header[16:24]), (size, size))
        scalable = ElementTree.parse(
            installed(f"{DATADIR}/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg")).getroot()
        self.assertEqual(scalable.tag, "{http://www.w3.org/2000/svg}svg")

    def test_the_manual_pages_render_cleanly_and_name_every_flag(self):
        pages = {"tvnserve": None, "tvnmgr": None} if WITH_MANAGER else {"tvnserve": None}
        for name in pages:
            with open(installed(f"{DATADIR}/man/man1/{name}.1.gz"), "rb") as page:
                source = gzip.decompress(page.read())
            shown = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=200n"],
                                   input=source, capture_output=True, timeout=60)
            with self.subTest(name):
                self.assertEqual(shown.stderr, b"")
                self.assertIn(VERSION, shown.stdout.decode())
            pages[name] = re.sub(r".\x08", "", shown.stdout.decode())
        helped = run([installed(f"{BINDIR}/tvnserve"), "--help"], env=with_library()).stdout
        flags = re.findall(r"^  (--[a-z-]+(?:=\S+)?)", helped, re.M)
        self.assertGreater(len(flags), 5)
        for flag in flags:
            with self.subTest(flag=flag):
                self.assertIn(flag, pages["tvnserve"])
        for example in ("curl --ftp-port -", "lftp -e 'set ftp:passive-mode off"):
            self.assertIn(example, pages["tvnserve"])

    def test_the_user_service_serves_the_profile_named_after_it(self):
        unit = self.unit("lib/systemd/user/tvnserve@.service")
        command = unit["ExecStart"]
        self.assertEqual(command, f"{os.path.join(PREFIX, BINDIR)}/tvnserve \"%E/tolvane/%i.ftp\"")
        config = tempfile.mkdtemp(prefix="tvn-install-config-", dir=stage)
        site = os.path.join(config, "site")
        os.makedirs(os.path.join(config, "tolvane"))
        os.makedirs(site)
        with open(os.path.join(config, "tolvane", "site.ftp"), "w") as profile:
            profile.write("[Settings]\nLocalAddress=127.0.0.1\nDynamicAddressing=0\nLocalPort=0\n"
                          f"RootFolder={site}\nAllowGuests=1\n")
        # What systemd runs for tvnserve@site in a user manager: %E is $XDG_CONFIG_HOME.
        argument = command.split(" ", 1)[1].strip('"').replace("%E", config).replace("%i", "site")
        process = subprocess.Popen([installed(f"{BINDIR}/tvnserve"), argument],
                                   env=with_library(), stdout=subprocess.PIPE, text=True)
        try:
            first = process.stdout.readline().strip()
            self.assertTrue(first.startswith("Listening on 127.0.0.1:"), first)
        finally:
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=10), 0)

    def test_the_system_service_binds_port_21_and_its_passive_ports_only_not_as_root(self):
        unit = self.unit(SYSTEM_UNIT, every=True)
        self.assertEqual(unit["AmbientCapabilities"], ["CAP_NET_BIND_SERVICE"])
        self.assertEqual(unit["CapabilityBoundingSet"], ["CAP_NET_BIND_SERVICE"])
        self.assertEqual(unit["User"], ["_tolvane"])
        with open(installed(f"{SYSCONFDIR}/tolvane/site.ftp")) as site:
            passive = re.search(r"^PassivePorts=(\S+)$", site.read(), re.M).group(1)
        self.assertEqual(unit["SocketBindAllow"], ["tcp:21", f"tcp:{passive}"])
        self.assertEqual(unit["SocketBindDeny"], ["any"])
        self.assertIn("ExecReload", unit)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_systemd_reads_the_units_without_complaint(self):
        for relative in UNITS:
            with self.subTest(relative):
                done = run(["systemd-analyze", "verify", "--man=no", self.staged_unit(relative)])
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_both_units_are_sandboxed_as_systemd_counts_it(self):
        runtime = tempfile.mkdtemp(prefix="tvn-install-runtime-", dir=stage)
        for relative in UNITS:
            with self.subTest(relative):
                user = ["--user"] if "/user/" in relative else []
                done = run(["systemd-analyze", "security", "--offline=yes", *user,
                            self.staged_unit(relative)],
                           env=dict(ENV, XDG_RUNTIME_DIR=runtime))
                found = re.search(r"Overall exposure level for \S+: ([0-9.]+)", done.stdout)
                self.assertTrue(found, done.stdout + done.stderr)
                self.assertLessEqual(float(found.group(1)), MOST_EXPOSURE, done.stdout)

    def test_uninstall_takes_away_every_installed_file(self):
        other = tempfile.mkdtemp(prefix="tvn-uninstall-", dir=stage)
        for step in (["--install", ENV["TVN_BUILD"]],
                     ["--build", ENV["TVN_BUILD"], "--target", "uninstall"]):
            done = run([ENV["CMAKE"], *step], env=dict(ENV, DESTDIR=other))
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        left = [os.path.join(folder, name) for folder, _, names in os.walk(other)
                for name in names]
        self.assertEqual(left, [])

    def staged_unit(self, relative):
        """A copy of the unit where the staged program stands in for the installed one."""
        name = os.path.basename(relative).replace("@.", "@site.")
        copy = os.path.join(stage, name)
        with open(installed(relative)) as source, open(copy, "w") as out:
            out.write(source.read().replace(os.path.join(PREFIX, BINDIR), installed(BINDIR)))
        return copy

    def unit(self, relative, every=False):
        """The keys of a unit file: the last value of each, or every value in order."""
        keys = {}
        with open(installed(relative)) as source:
            for line in source:
                if "=" in line and not line.startswith("#"):
                    key, value = line.rstrip("\n").split("=", 1)
                    keys[key] = keys.get(key, []) + [value] if every else value
        return keys

    def pkg_config(self, *arguments):
        done = run(["pkg-config", *arguments, "tvnsrv"],
                   env=dict(ENV, PKG_CONFIG_PATH=installed(f"{LIBDIR}/pkgconfig"),
                            PKG_CONFIG_SYSROOT_DIR=stage))
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.split()

    def assert_host_runs(self, host):
        ran = run([host], env=with_library())
        self.assertEqual(ran.returncode, 0, ran.stderr)
        address, port = ran.stdout.strip().rsplit(":", 1)
        self.assertEqual(address, "127.0.0.1")
        self.assertGreater(int(port), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
