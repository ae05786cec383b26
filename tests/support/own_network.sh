#!/bin/sh
# Runs a command in a network of its own where the system lets a user make one (a user and a network
# namespace): only loopback, up, with 127.0.0.3 beside 127.0.0.1 for the machine's address, so that a
# fixed port meets nothing else on the machine. RV4836_OWN_NETWORK=1 tells the command. Elsewhere the
# command runs as it is, in the machine's network.
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net sh -c \
    'ip link set lo up && ip address add 127.0.0.3/8 dev lo && RV4836_OWN_NETWORK=1 exec "$@"' sh "$@"
fi
exec "$@"
