#!/bin/sh
# SPDX-License-Identifier: MIT
# The library's dynamic symbol table holds exactly the interface of tvnsrv.h, nothing more.
# Usage: check_exports.sh LIBRARY
set -eu
expected="TVNCreateDaemon
TVNDestroyDaemon
TVNGetEventFd
TVNGetFirstUser
TVNGetNextUser
TVNGetSocketInfo
TVNGetTransferProgress
TVNKillUser
TVNProcessEvents
TVNSetDaemonOption
TVNSetDaemonTextOption"
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVW]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u)
if [ "$actual" != "$expected" ]; then
    printf 'expected exports:\n%s\nactual exports:\n%s\n' "$expected" "$actual"
    exit 1
fi
