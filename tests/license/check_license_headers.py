#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every tracked source file names its license in an SPDX line near its top, so that a file
added later without one fails here rather than in a packager's review."""
import fnmatch
import subprocess
import sys
from pathlib import Path

# Files that are code or build instructions; data (icons, corpora, desktop entries, Debian's
# own control files, covered by debian/copyright) is left out.
SOURCE_PATTERNS = (
    "*.c", "*.cpp", "*.h", "*.py", "*.sh", "*.cmake", "*.cmake.in", "*.pc.in", "*.service.in",
    "*.1.in", "*.xml.in", "*.map",
    "CMakeLists.txt", ".ci/*", "debian/rules", "debian/*.postinst", "debian/*.postrm",
    "debian/*.preinst", "debian/*.prerm",
)
HEADER = "SPDX-License-Identifier: MIT"
# A shebang or an XML declaration comes first; the SPDX line follows within these lines.
HEAD_LINES = 3


def is_source(path):
    name = path.rsplit("/", 1)[-1]
    return any(fnmatch.fnmatch(path if "/" in pattern else name, pattern)
               for pattern in SOURCE_PATTERNS)


def main():
    root = Path(__file__).resolve().parents[2]
    listing = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True)
    if listing.returncode != 0:
        print("SKIP: not a git checkout, so there is no list of tracked files")
        return 77
    missing = []
    for path in listing.stdout.decode().split("\0"):
        if not path or not is_source(path) or not (root / path).is_file():
            continue
        with open(root / path, encoding="utf-8", errors="replace") as source:
            head = [source.readline() for _ in range(HEAD_LINES)]
        if not any(HEADER in line for line in head):
            missing.append(path)
    for path in missing:
        print(f"{path}: no '{HEADER}' line in its first {HEAD_LINES} lines")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
