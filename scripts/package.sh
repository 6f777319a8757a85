#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (debian/, dpkg-buildpackage -us -uc -b) into build/packages and
# checks them (scripts/check_package.py). The source is built twice at once, in two folders of
# different names, and the packages of both must be identical: the build is reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each build's products land beside its source; two folders of different depths and names.
trees=("$work/first/tolvane" "$work/second/other/tolvane-source")
copy_source() { # destination: the tracked files and the new ones, as they are now
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -c | tar -x -C "$1"
}
jobs=$(( ($(nproc) + 1) / 2 ))
pids=()
for tree in "${trees[@]}"; do
  copy_source "$tree"
  (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$tree.log" 2>&1 ||
     { tail -40 "$tree.log" >&2; exit 1; }) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

first=$(dirname "${trees[0]}") second=$(dirname "${trees[1]}")
different=()
for deb in "$first"/*.deb; do
  cmp -s "$deb" "$second/$(basename "$deb")" || different+=("$(basename "$deb")")
done
if [ ${#different[@]} -ne 0 ]; then
  echo "package: not reproducible, two builds differ in: ${different[*]}" >&2
  exit 1
fi
echo "package: two builds in different folders gave identical packages"
out=build/packages
rm -rf "$out"
mkdir -p "$out"
cp "$first"/*.deb "$out"/
ls "$out"
exec python3 scripts/check_package.py "$out"
