#!/usr/bin/env bash
# Builds Tolvane and runs it: the manager window when there is a display, otherwise the
# console server sharing a folder with guests (read-only). Arguments go to the program.
#   TVN_ROOT  folder to share without a display (default ~/Desktop/TVNRoot, created)
#   TVN_PORT  port to listen on without a display (default: the first free one from 2121)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/manager/tvnmgr/tvnmgr ]; then
  exec build/manager/tvnmgr/tvnmgr "$@"
fi

root=${TVN_ROOT:-$HOME/Desktop/TVNRoot}
mkdir -p "$root"
port=${TVN_PORT:-}
if [ -z "$port" ]; then
  for port in $(seq 2121 2199); do
    # A port where nothing answers is free.
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
fi
cat <<INFO
Sharing $root on port $port (stop with Ctrl-C). Guests may download; connect in active mode:
  curl --ftp-port - ftp://127.0.0.1:$port/
  lftp -e 'set ftp:passive-mode off' ftp://127.0.0.1:$port
For a user who may upload, add: --user NAME=PASSWORD
INFO
exec build/manager/tvnserve/tvnserve --port "$port" --root "$root" --guests "$@"
