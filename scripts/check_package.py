#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the built Debian packages: each holds its files, the dependencies keep the console
server free of Qt, the library's symbols carry their version, no installed program keeps a
run path, apt would install them, tvnserve runs from the unpacked files, a real install,
service check and purge in a throwaway root (scripts/try_package_install.sh), and lintian
--pedantic reports neither error nor warning.
Usage: scripts/check_package.py FOLDER   (holding the .deb files of one build)"""
import glob
import os
import re
import subprocess
import sys
import tempfile

DESKTOP_ID = "org.tolvane.Manager"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
VERSION_NODE = "TVNSRV_1"


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def expected_files(multiarch, version):
    """What each binary package holds, by package."""
    lib = f"usr/lib/{multiarch}"
    major = version.split(".")[0]
    return {
        "libtvnsrv1": [f"{lib}/libTVNSRV.so.{version}", f"{lib}/libTVNSRV.so.{major}"],
        "libtvnsrv-dev": [
            "usr/include/tvnsrv.h", f"{lib}/libTVNSRV.so", f"{lib}/pkgconfig/tvnsrv.pc",
            f"{lib}/cmake/TVNSRV/TVNSRVConfig.cmake", f"{lib}/cmake/TVNSRV/TVNSRVTargets.cmake"],
        "tolvane-server": [
            "usr/bin/tvnserve", "usr/share/man/man1/tvnserve.1.gz",
            "lib/systemd/system/tvnserve.service", "usr/lib/systemd/user/tvnserve@.service",
            "usr/lib/sysusers.d/tolvane-server.conf", "etc/tolvane/site.ftp",
            "etc/logrotate.d/tolvane-server"],
        "tolvane": [
            "usr/bin/tvnmgr", "usr/share/man/man1/tvnmgr.1.gz",
            f"usr/share/applications/{DESKTOP_ID}.desktop",
            f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml",
            f"usr/share/mime/packages/{DESKTOP_ID}.xml",
            f"usr/share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg",
            *(f"usr/share/icons/hicolor/{n}x{n}/apps/{DESKTOP_ID}.png" for n in ICON_SIZES)],
    }


def listing(deb):
    return {line.split()[5].removeprefix("./").split(" -> ")[0]
            for line in output("dpkg-deb", "--contents", deb).splitlines()}


def field(deb, name):
    return output("dpkg-deb", "-f", deb, name).strip()


def dependency_closure(names):
    """Every package apt would bring for names, recommendations left out."""
    shown = output("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                   "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *names)
    return {line.strip() for line in shown.splitlines() if not line.startswith(" ")}


def check_dependencies(debs):
    failures = []
    server_needs = {re.split(r"[ (]", alternative.strip())[0]
                    for entry in field(debs["tolvane-server"], "Depends").split(",")
                    for alternative in entry.split("|")[:1]}
    server_needs.discard("libtvnsrv1")
    server_needs |= {entry.strip().split()[0]
                     for entry in field(debs["libtvnsrv1"], "Depends").split(",")}
    pulled_qt = sorted(name for name in dependency_closure(sorted(server_needs))
                       if "qt" in name.lower() or name.startswith(("libx11", "libgl")))
    if pulled_qt:
        failures.append("tolvane-server would pull " + ", ".join(pulled_qt))
    window_needs = field(debs["tolvane"], "Depends")
    failures += [f"tolvane does not depend on {name}"
                 for name in ("tolvane-server", "libqt6widgets6", "qt6-qpa-plugins")
                 if name not in window_needs]
    return failures


def check_library(deb, unpacked, multiarch):
    failures = []
    with tempfile.TemporaryDirectory(prefix="tvn-control-") as control:
        subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
        if not os.path.exists(os.path.join(control, "symbols")):
            failures.append("libtvnsrv1 has no symbols file")
    library = glob.glob(f"{unpacked}/usr/lib/{multiarch}/libTVNSRV.so.*.*")[0]
    exported = [line.split() for line in output("objdump", "-T", library).splitlines()
                if " g " in line and " DF .text" in line]
    unversioned = [fields[-1] for fields in exported if fields[-2] != VERSION_NODE]
    if not exported or unversioned:
        failures.append(f"exports without the version node {VERSION_NODE}: {unversioned}")
    return failures


def is_elf(path):
    with open(path, "rb") as file:
        return file.read(4) == b"\x7fELF"


def check_elf_files(unpacked):
    """No run path into a build tree, and relocations bound at start."""
    failures = []
    for folder, _, names in os.walk(unpacked):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not is_elf(path):
                continue
            dynamic = output("readelf", "-d", path)
            shown = os.path.relpath(path, unpacked)
            if "RUNPATH" in dynamic or "RPATH" in dynamic:
                failures.append(f"{shown} keeps a run path")
            if not re.search(r"BIND_NOW|Flags:.*\bNOW\b", dynamic):
                failures.append(f"{shown} is not linked with -z now")
    return failures


def main(folder):
    failures = []
    multiarch = output("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    all_debs = sorted(glob.glob(os.path.join(folder, "*.deb")))
    debs = {field(deb, "Package"): deb for deb in all_debs}
    version = field(debs["tolvane-server"], "Version")
    expected = expected_files(multiarch, version)
    for package, paths in expected.items():
        if package not in debs:
            failures.append(f"no package {package}")
            continue
        held = listing(debs[package])
        failures += [f"{package}: missing {path}" for path in paths if path not in held]
        if f"{package}-dbgsym" not in debs and package != "libtvnsrv-dev":
            failures.append(f"no debug symbols package for {package}")
    if failures:
        return report(failures, debs)
    failures += check_dependencies(debs)

    main_debs = [os.path.abspath(debs[package]) for package in expected]
    simulated = subprocess.run(["apt-get", "install", "--simulate", "-qq", *main_debs],
                               capture_output=True, text=True)
    if simulated.returncode != 0:
        failures.append("apt would not install them:\n" + simulated.stdout + simulated.stderr)

    with tempfile.TemporaryDirectory(prefix="tvn-deb-") as root:
        for deb in main_debs:
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        failures += check_library(debs["libtvnsrv1"], root, multiarch)
        failures += check_elf_files(root)
        env = dict(os.environ, LD_LIBRARY_PATH=f"{root}/usr/lib/{multiarch}")
        shown = subprocess.run([f"{root}/usr/bin/tvnserve", "--version"], env=env,
                               capture_output=True, text=True)
        if shown.returncode != 0 or version not in shown.stdout:
            failures.append(f"tvnserve --version: {shown.returncode} {shown.stdout}{shown.stderr}")

    # A real install, service check and purge, where the machine allows a throwaway root.
    tried = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "try_package_install.sh"), *main_debs])
    if tried.returncode == 77:
        print("package check: no throwaway root here, so apt-get install was only simulated")
    elif tried.returncode != 0:
        failures.append("installing, serving and purging them failed")

    linted = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning",
                             "--tag-display-limit", "0", *all_debs],
                            capture_output=True, text=True)
    print(linted.stdout + linted.stderr, end="")
    if linted.returncode != 0:
        failures.append("lintian reports errors or warnings")
    return report(failures, debs)


def report(failures, debs):
    for failure in failures:
        print(f"package check: {failure}", file=sys.stderr)
    print(f"package check: {len(debs)} packages, {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
