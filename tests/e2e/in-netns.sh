#!/bin/sh
# Runs a command in a private network namespace and a private mount
# namespace (root only): the namespace has nothing but loopback, and
# /etc/hosts inside it is a file of its own that maps each NAME to
# 127.0.0.1, so the app reaches the test's servers under the providers'
# real host names without any test hook of its own. Nothing the command
# starts can reach another machine.
#
#   in-netns.sh [NAME...] -- COMMAND [ARG...]
#
# The command sees VO_NETNS=1 and VO_NETNS_HOSTS (the names). Start the
# virtual display inside (xvfb-run after the "--"): X's abstract sockets
# belong to the network namespace.
#
# Anyone but root gets exit status 77, which the tests count as skipped.
set -eu
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root (a private network and mount namespace)" >&2
  exit 77
fi
if [ "${VO_NETNS:-}" != 1 ]; then
  exec unshare --net --mount -- env VO_NETNS=1 sh "$0" "$@"
fi
names=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  names="$names $1"
  shift
done
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || { echo "usage: in-netns.sh [NAME...] -- COMMAND [ARG...]" >&2; exit 2; }

ip link set lo up
hosts="$(mktemp)"
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost ip6-localhost ip6-loopback"
  for name in $names; do echo "127.0.0.1 $name"; done
} >"$hosts"
chmod 644 "$hosts"
mount --bind "$hosts" /etc/hosts
rm -f "$hosts"
export VO_NETNS_HOSTS="${names# }"
exec "$@"
