#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks Tolvane against vsftpd and pure-ftpd on loopback. Not part of the tests.
# Usage: bench/run.sh [--quick] [--rounds N] [--cases retr,stor,...] [--markdown FILE] [--scale F]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
build=${TVN_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVN_DAEMON_ONLY=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tvnserve tvn_bench >/dev/null
# Debian's pure-ftpd conflicts with vsftpd: its package is unpacked beside the build instead.
if [ ! -x "$build/pure-ftpd/usr/sbin/pure-ftpd" ]; then
  fetched=$(mktemp -d)
  (cd "$fetched" && apt-get download pure-ftpd >/dev/null 2>&1)
  dpkg-deb -x "$fetched"/pure-ftpd_*.deb "$build/pure-ftpd"
  rm -rf "$fetched"
fi
# Debian's python3, where python3-matplotlib draws the plots.
exec /usr/bin/python3 bench/run.py --build "$build" "$@"
