#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Tolvane and runs every test: the formatting check, the plain build and the naming check
# (.clang-tidy), the Debian package and its checks (scripts/package.sh), then the sanitizer builds
# and a short fuzz run of every target (scripts/fuzz.sh; TVN_FUZZ_SECONDS per target, default 25).
# Under CI=true every folder is built with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

run_suite() { # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600)
}

# Formatting is checked before anything builds, so a stray style change fails in seconds.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

run_suite build
# The naming rules of .clang-tidy, over every file the plain build compiled; compiler warnings
# are the build's business.
run-clang-tidy -p build -quiet -j "$jobs" -extra-arg=-w "$PWD/(daemon|manager|components|tests|bench)/" \
  > build/clang-tidy.log 2>&1 || { grep -E 'warning:|error:' build/clang-tidy.log; exit 1; }
scripts/package.sh
if [ "${TVN_QUICK:-0}" != 1 ]; then
  run_suite build-asan -DTVN_SANITIZE=address,undefined
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp" \
    run_suite build-tsan -DTVN_SANITIZE=thread -DTVN_DAEMON_ONLY=ON
  scripts/fuzz.sh "${TVN_FUZZ_SECONDS:-25}"
fi
