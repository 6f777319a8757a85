#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a built tolvane .deb: the files it holds, its dependencies, that apt would install it,
that its programs run from the unpacked files, a real install and removal in a throwaway root
(scripts/try_package_install.sh), and that lintian reports no error.
Usage: scripts/check_package.py PACKAGE.deb"""
import os
import subprocess
import sys
import tempfile

DESKTOP_ID = "org.tolvane.Manager"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def expected_files(multiarch, version):
    lib = f"usr/lib/{multiarch}"
    major = version.split(".")[0]
    return [
        "usr/bin/tvnserve", "usr/bin/tvnmgr",
        f"{lib}/libTVNSRV.so.{version}", f"{lib}/libTVNSRV.so.{major}", f"{lib}/libTVNSRV.so",
        "usr/include/tvnsrv.h", f"{lib}/pkgconfig/tvnsrv.pc",
        f"{lib}/cmake/TVNSRV/TVNSRVConfig.cmake", f"{lib}/cmake/TVNSRV/TVNSRVTargets.cmake",
        f"usr/share/applications/{DESKTOP_ID}.desktop",
        f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml",
        f"usr/share/mime/packages/{DESKTOP_ID}.xml",
        f"usr/share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg",
        *(f"usr/share/icons/hicolor/{n}x{n}/apps/{DESKTOP_ID}.png" for n in ICON_SIZES),
        "usr/share/man/man1/tvnserve.1.gz", "usr/share/man/man1/tvnmgr.1.gz",
        "usr/lib/systemd/user/tvnserve@.service",
        "usr/share/doc/tolvane/examples/tvnserve.service",
        "usr/share/doc/tolvane/copyright", "usr/share/doc/tolvane/changelog.gz",
    ]


def main(deb):
    failures = []
    version = output("dpkg-deb", "-f", deb, "Version").strip()
    multiarch = output("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    listed = {line.split()[5].removeprefix("./").split(" -> ")[0]
              for line in output("dpkg-deb", "--contents", deb).splitlines()}
    failures += [f"missing {path}" for path in expected_files(multiarch, version)
                 if path not in listed]

    depends = output("dpkg-deb", "-f", deb, "Depends")
    failures += [f"no dependency on {name}" for name in ("libc6", "libqt6widgets6",
                                                          "qt6-qpa-plugins")
                 if name not in depends]
    simulated = subprocess.run(["apt-get", "install", "--simulate", "-qq", os.path.abspath(deb)],
                               capture_output=True, text=True)
    if simulated.returncode != 0:
        failures.append("apt would not install it:\n" + simulated.stdout + simulated.stderr)

    with tempfile.TemporaryDirectory(prefix="tvn-deb-") as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        env = dict(os.environ, LD_LIBRARY_PATH=f"{root}/usr/lib/{multiarch}")
        shown = subprocess.run([f"{root}/usr/bin/tvnserve", "--version"], env=env,
                               capture_output=True, text=True)
        if shown.returncode != 0 or version not in shown.stdout:
            failures.append(f"tvnserve --version: {shown.returncode} {shown.stdout}{shown.stderr}")

    # A real install and removal, where the machine allows a throwaway root.
    tried = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "try_package_install.sh"), deb])
    if tried.returncode == 77:
        print("package check: no throwaway root here, so apt-get install was only simulated")
    elif tried.returncode != 0:
        failures.append("installing and removing it failed")

    linted = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb],
                            capture_output=True, text=True)
    print(linted.stdout + linted.stderr, end="")
    if linted.returncode != 0:
        failures.append("lintian reports errors")

    for failure in failures:
        print(f"package check: {failure}", file=sys.stderr)
    print(f"package check: {len(listed)} entries, {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
