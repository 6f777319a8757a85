#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Tolvane needs, only those that are missing.
# Usage: scripts/deps.sh build|test|bench|package
set -euo pipefail

build=(cmake g++ make pkgconf libgtest-dev qt6-base-dev libgl-dev libssl-dev libqrencode-dev
       libavahi-client-dev libseccomp-dev)
test=("${build[@]}" clang-format clang-tidy curl lftp wget aria2 wput ncftp tnftp python3 clang libclang-rt-dev
      qt6-qpa-plugins pkgconf desktop-file-utils appstream groff-base systemd
      rclone libglib2.0-bin gvfs-backends dbus-daemon xvfb x11-utils
      zbar-tools avahi-daemon avahi-utils iproute2 util-linux openbox openssl)
# pure-ftpd runs unpacked from its .deb (it conflicts with vsftpd): its libraries come from here.
bench=("${build[@]}" curl python3 python3-matplotlib openssl vsftpd lftp strace libsodium23 libcap2 libpam0g libssl3)
package=("${build[@]}" python3 dpkg-dev debhelper file lintian pkgconf curl systemd iproute2 util-linux)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  package) wanted=("${package[@]}") ;;
  *) echo "usage: $0 build|test|bench|package" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -o DPkg::Lock::Timeout=300 -y -qq --no-install-recommends "${missing[@]}" >/dev/null
