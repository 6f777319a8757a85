#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Tolvane and runs the manager. Without a display the manager serves the default site
# folder to guests from the console host and prints how to connect. Arguments go to the
# program: a profile file (.ftp) to open, or to serve when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
exec build/bin/tvnmgr "$@"
