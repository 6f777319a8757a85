#!/bin/sh
# SPDX-License-Identifier: MIT
# The library's dynamic symbol table holds exactly the interface of tvnsrv.h, nothing more: the
# functions the Debian package's symbols file lists, each with the version node TVNSRV_1.
# Usage: check_exports.sh LIBRARY SYMBOLS-FILE
set -eu
expected=$(awk '$1 ~ /^TVN/ && $1 !~ /^TVNSRV_/ { print $1 }' "$2" | sort)
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | sed 's/@@/@/' | sort -u)
if [ "$actual" != "$expected" ]; then
    printf 'expected exports:\n%s\nactual exports:\n%s\n' "$expected" "$actual"
    exit 1
fi
