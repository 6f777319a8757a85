#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the packages with apt-get and purges them again, inside private mount and network
# namespaces whose /usr, /etc, /var and /srv are overlays on a scratch folder: the machine
# itself is left as it was. dpkg's lock is held meanwhile, so that no other apt changes the
# /var beneath the overlays. Checks the console server alone (its user, its site, the system
# service's command serving TLS as the unit runs it), then the window and a C host built
# against the development package, and that a purge takes every file away.
# Usage: scripts/try_package_install.sh LIBRARY.deb DEV.deb SERVER.deb WINDOW.deb
#        (as root; exit 77 when namespaces are not allowed)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
if [ -z "${TVN_THROWAWAY_ROOT:-}" ]; then
  [ $# -eq 4 ] || { echo "usage: $0 LIBRARY.deb DEV.deb SERVER.deb WINDOW.deb" >&2; exit 2; }
  unshare -m -n --propagation private true 2>/dev/null || exit 77
  debs=()
  for deb in "$@"; do debs+=("$(realpath "$deb")"); done
  scratch=$(mktemp -d)
  trap 'rmdir "$scratch"' EXIT
  TVN_THROWAWAY_ROOT=$scratch python3 - "$0" "${debs[@]}" <<'PYTHON'
import fcntl, os, signal, subprocess, sys
# dpkg locks with fcntl: wait for any apt at work (at most five minutes), then hold both locks.
signal.alarm(300)
for name in ("lock-frontend", "lock"):
    fcntl.lockf(os.open(f"/var/lib/dpkg/{name}", os.O_RDWR | os.O_CREAT, 0o640), fcntl.LOCK_EX)
signal.alarm(0)
sys.exit(subprocess.run(["unshare", "-m", "-n", "--propagation", "private", *sys.argv[1:]])
         .returncode)
PYTHON
  exit
fi

library=$1 dev=$2 server=$3 window=$4
scratch=$TVN_THROWAWAY_ROOT
mount -t tmpfs tmpfs "$scratch"
for top in usr etc var srv; do
  mkdir "$scratch/$top-upper" "$scratch/$top-work"
  mount -t overlay overlay \
    -o "lowerdir=/$top,upperdir=$scratch/$top-upper,workdir=$scratch/$top-work" "/$top"
done
ip link set lo up
export DEBIAN_FRONTEND=noninteractive
fail() { echo "package install: $*" >&2; exit 1; }
apt_install() { apt-get install -y -qq -o Dpkg::Use-Pty=0 "$@" >/dev/null || fail "apt-get install $*"; }

# The console server alone, as on a headless machine.
apt_install "$library" "$server"
tvnserve --version | grep -q "^tvnserve (Tolvane) " || fail "tvnserve --version"
[ "$(getent passwd _tolvane | cut -d: -f6,7)" = /:/usr/sbin/nologin ] || fail "no system user _tolvane"
[ "$(stat -c '%U:%G %a' /etc/tolvane/site.ftp)" = "root:_tolvane 640" ] ||
  fail "the site is not root:_tolvane 0640"
[ ! -e /etc/systemd/system/multi-user.target.wants/tvnserve.service ] ||
  fail "the system service is enabled before its site is edited"
[ -d /srv/ftp ] || fail "no served folder /srv/ftp"

# The system service's command with its user, capability and environment: as shipped the site
# lets no one in; once it lists a user and asks for TLS, the site's certificate is made in the
# state folder and served; a user added then logs in after a reload.
echo hello >/srv/ftp/greeting.txt
# As StateDirectory= and LogsDirectory= make them.
install -d -o _tolvane -g _tolvane -m 0750 /var/lib/tolvane /var/log/tolvane
unit=/lib/systemd/system/tvnserve.service
command=$(sed -n 's/^ExecStart=//p' "$unit")
environment=$(sed -n 's/^Environment=//p' "$unit" | sed 's|%S|/var/lib|')
log=$(mktemp)
served=
serve() {
  setpriv --reuid=_tolvane --regid=_tolvane --init-groups --inh-caps=+net_bind_service \
    --ambient-caps=+net_bind_service env "$environment" $command >"$log" 2>&1 &
  served=$!
  wait_for_line '^Listening on'
}
stop_serving() { kill "$served"; wait "$served" || true; }
wait_for_line() { # pattern
  for _ in $(seq 100); do grep -q "$1" "$log" && return; sleep 0.1; done
  fail "tvnserve did not print '$1': $(cat "$log")"
}
fetch() { # user:password
  curl -s --ssl-reqd -k --max-time 20 --user "$1" ftp://127.0.0.1:21/greeting.txt || true
}

serve
shipped=$(curl -s --max-time 20 ftp://127.0.0.1:21/greeting.txt || true)
stop_serving
[ -z "$shipped" ] || fail "the site as shipped lets guests in"

sed -i 's|^\[Settings\]|&\nEncryption=1\nTransferLog=/var/log/tolvane/transfers.log|; $a alice=secret' \
  /etc/tolvane/site.ftp
serve
[ "$(fetch alice:secret)" = hello ] || { stop_serving; fail "no TLS download: $(cat "$log")"; }
[ -f /var/log/tolvane/transfers.log ] || { stop_serving; fail "no transfer log in /var/log/tolvane"; }
[ -z "$(fetch bob:other)" ] || { stop_serving; fail "bob logged in before he was listed"; }
echo bob=other >>/etc/tolvane/site.ftp
kill -HUP "$served"
wait_for_line 'reloaded'
added=$(fetch bob:other)
stop_serving
[ "$added" = hello ] || fail "a user added by a reload cannot download: $(cat "$log")"
ls /var/lib/tolvane/tls/*.pem >/dev/null 2>&1 || fail "no certificate in /var/lib/tolvane/tls"

# The window, and a C host built against the development package.
apt_install "$window" "$dev"
[ "$(command -v tvnmgr)" = /usr/bin/tvnmgr ] || fail "tvnmgr is not on the PATH"
grep -q '^org.tolvane.Manager.desktop' <(grep -h 'x-tolvane' /usr/share/applications/mimeinfo.cache | tr '=;' '\n\n') ||
  fail "the menu entry does not open profiles"
grep -qx 'application/x-tolvane.profile.1:\*.ftp' <(cut -d: -f2- /usr/share/mime/globs2) ||
  fail "the MIME database does not know *.ftp"
host=$(mktemp)
# shellcheck disable=SC2046 # pkg-config's flags are separate words
cc "$here/../tests/install/host.c" -o "$host" $(pkg-config --cflags --libs tvnsrv) ||
  fail "a C host does not build against libtvnsrv-dev"
"$host" | grep -q '^127.0.0.1:[0-9]' || fail "the C host does not run"

# A package without configuration files leaves nothing behind on removal, not even its state.
apt-get remove -y -qq -o Dpkg::Use-Pty=0 tolvane libtvnsrv-dev >/dev/null || fail "apt-get remove failed"
for package in tolvane libtvnsrv-dev; do
  ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package is still known to dpkg after its removal"
done
apt_install "$window" "$dev"
packages=(libtvnsrv1 libtvnsrv-dev tolvane-server tolvane)
files=$(dpkg -L "${packages[@]}" | while read -r path; do [ -f "$path" ] && echo "$path"; done)
apt-get purge -y -qq -o Dpkg::Use-Pty=0 "${packages[@]}" >/dev/null || fail "apt-get purge failed"
for path in $files /var/lib/tolvane; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done
for package in "${packages[@]}"; do
  ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package is still known to dpkg after the purge"
done
! grep -q 'x-tolvane' /usr/share/mime/globs2 || fail "the MIME type is left after the purge"
echo "package install: installed, served and purged again in a throwaway root"
