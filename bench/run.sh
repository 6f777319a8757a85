#!/usr/bin/env bash
# Benchmarks Tolvane against vsftpd on loopback. Not part of the tests.
# Usage: bench/run.sh [--rounds N] [--cases retr,stor,...] [--markdown FILE] [--scale F]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
build=${TVN_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVN_DAEMON_ONLY=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tvnserve tvn_bench >/dev/null
exec python3 bench/run.py --build "$build" "$@"
