#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang and libFuzzer (build-fuzz) and fuzzes each from its committed
# seed corpus. New inputs go to build-fuzz/corpus, crashes to build-fuzz/crashes; a crash fails
# the run, and its input belongs in tests/fuzz/corpus/TARGET as a regression case.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET [TARGET...]]   (default 25 s, every target)
# A longer run, e.g. an hour each:  scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(control_line virtual_path port_argument profile_ini)
dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVN_DAEMON_ONLY=ON \
  -DTVN_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$dir/crashes"
for target in "${targets[@]}"; do
  work="$dir/corpus/$target"
  mkdir -p "$work"
  echo "fuzzing $target for ${seconds}s"
  "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/$target-" "$work" "tests/fuzz/corpus/$target" \
    >"$dir/fuzz_$target.log" 2>&1 || {
    tail -n 40 "$dir/fuzz_$target.log"
    echo "fuzz_$target failed: its input is in $dir/crashes" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$dir/fuzz_$target.log" || true
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
