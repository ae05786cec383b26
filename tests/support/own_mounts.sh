#!/bin/sh
# Runs a command in a mount namespace of its own where the system lets it make one (as root, or as
# the root of a user namespace), its mounts private: there it may mount small file systems (a full
# disk, a read-only folder) that nothing else sees and that end with it. RV4836_OWN_MOUNTS=1 tells
# the command. Elsewhere the command runs as it is.
if unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private env RV4836_OWN_MOUNTS=1 "$@"
fi
if unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
  exec unshare --user --map-root-user --mount --propagation private env RV4836_OWN_MOUNTS=1 "$@"
fi
exec "$@"
