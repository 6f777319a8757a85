#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command where the IPv6 loopback ::1 exists: on this machine when it has it, else in a
# private network namespace, whose own loopback has ::1 once it is up. Where neither can be had
# the command fails: tests over IPv6 fail rather than skip.
# Usage: with_ipv6_loopback.sh COMMAND [ARGUMENT]...
if ip -6 address show dev lo 2>/dev/null | grep -q 'inet6 ::1/128'; then
  exec "$@"
fi
exec unshare --net --map-root-user sh -c 'ip link set dev lo up && exec "$@"' sh "$@"
