#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a private network namespace whose TCP buffers stay small, so that a download
# a client does not read waits in the daemon's send instead of vanishing into a send buffer the
# kernel grew. Where no such namespace can be had the command is not run and this fails.
# Usage: with_small_tcp_buffers.sh COMMAND [ARGUMENT]...
exec unshare --net --map-root-user sh -c '
  ip link set dev lo up &&
  echo "4096 16384 16384" > /proc/sys/net/ipv4/tcp_wmem &&
  echo "4096 16384 16384" > /proc/sys/net/ipv4/tcp_rmem &&
  exec "$@"' sh "$@"
