#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a tolvane .deb with apt-get and removes it again, inside a private mount namespace
# whose /usr, /etc and /var are overlays on a scratch folder: the machine itself is left as it
# was. Checks that the programs run, the menu entry and the profiles' MIME type are known, and
# that removing the package takes every file away.
# Usage: scripts/try_package_install.sh PACKAGE.deb   (as root; exit 77 when namespaces are not allowed)
set -euo pipefail
deb=$(realpath "$1")
if [ -z "${TVN_THROWAWAY_ROOT:-}" ]; then
  unshare -m --propagation private true 2>/dev/null || exit 77
  scratch=$(mktemp -d)
  trap 'rmdir "$scratch"' EXIT
  TVN_THROWAWAY_ROOT=$scratch unshare -m --propagation private "$0" "$deb"
  exit
fi

scratch=$TVN_THROWAWAY_ROOT
mount -t tmpfs tmpfs "$scratch"
for top in usr etc var; do
  mkdir "$scratch/$top-upper" "$scratch/$top-work"
  mount -t overlay overlay \
    -o "lowerdir=/$top,upperdir=$scratch/$top-upper,workdir=$scratch/$top-work" "/$top"
done
export DEBIAN_FRONTEND=noninteractive
fail() { echo "package install: $*" >&2; exit 1; }

apt-get install -y -qq -o Dpkg::Use-Pty=0 "$deb" >/dev/null || fail "apt-get install failed"
tvnserve --version | grep -q "^tvnserve (Tolvane) " || fail "tvnserve --version"
[ "$(command -v tvnmgr)" = /usr/bin/tvnmgr ] || fail "tvnmgr is not on the PATH"
grep -q '^org.tolvane.Manager.desktop' <(grep -h 'x-tolvane' /usr/share/applications/mimeinfo.cache | tr '=;' '\n\n') ||
  fail "the menu entry does not open profiles"
grep -qx 'application/x-tolvane.profile.1:\*.ftp' <(cut -d: -f2- /usr/share/mime/globs2) ||
  fail "the MIME database does not know *.ftp"
files=$(dpkg -L tolvane | while read -r path; do [ -f "$path" ] && echo "$path"; done)

apt-get remove -y -qq -o Dpkg::Use-Pty=0 tolvane >/dev/null || fail "apt-get remove failed"
for path in $files; do
  [ ! -e "$path" ] || fail "$path is left after the removal"
done
! grep -q 'x-tolvane' /usr/share/mime/globs2 || fail "the MIME type is left after the removal"
echo "package install: installed, ran and removed again in a throwaway root"
