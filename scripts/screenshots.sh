#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/tvnmgr-*.png from the real window under Xvfb and openbox, as the unprivileged user
# nobody with a fresh home, the way a new desktop user first meets it, on a 1920x1080 screen.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (run as root; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
tool="$build/tests/manager/take_screenshots"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
for program in Xvfb openbox; do
  command -v "$program" >/dev/null || { echo "$program is missing" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
server=""
manager=""
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb names a free display once it accepts clients; -ac lets the other user draw on it.
exec 3< <(Xvfb -displayfd 1 -ac -nolisten tcp -screen 0 1920x1080x24 2>/dev/null)
read -r number <&3
server=$!
export DISPLAY=":$number"

as_user() {
  local home="$work/home-$1"
  mkdir -p "$home"
  chown nobody:nogroup "$home"
  chmod 700 "$home"
  shift
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i DISPLAY="$DISPLAY" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb "$@"
}

as_user wm openbox &
manager=$!
sleep 1

# Each picture is drawn in its user's home, which only that user may write.
as_user wizard "$tool" wizard "$work/home-wizard/shot.png"
as_user settings env QT_SCALE_FACTOR=2 "$tool" settings "$work/home-settings/shot.png"
as_user dark "$tool" dark "$work/home-dark/shot.png"
cp "$work/home-wizard/shot.png" docs/tvnmgr-first-run-wizard.png
cp "$work/home-settings/shot.png" docs/tvnmgr-settings-scale2.png
cp "$work/home-dark/shot.png" docs/tvnmgr-dark-palette.png
echo "docs/tvnmgr-first-run-wizard.png docs/tvnmgr-settings-scale2.png docs/tvnmgr-dark-palette.png"
