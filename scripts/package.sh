#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package build/tolvane_VERSION_ARCH.deb from a build installed under /usr
# (in build-package), then checks it: the files it holds, that apt would install it with its
# dependencies, that its programs run, and that lintian finds no error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
dir=build-package
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DTVN_TESTS=OFF -DTVN_DEBIAN_PACKAGE=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
rm -f "$dir"/tolvane_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
mkdir -p build
deb=build/$(basename "$dir"/tolvane_*.deb)
cp "$dir"/tolvane_*.deb "$deb"
echo "built $deb"
exec python3 scripts/check_package.py "$deb"
