#!/usr/bin/env bash
# Runs a test program on a private session bus with a fresh, unlocked Secret Service
# (gnome-keyring), in a temporary HOME, so the user's own keyring is never touched.
# Usage: with-keyring.sh PROGRAM [ARGS...]
set -euo pipefail
tmp=$(mktemp -d /tmp/pelmora-keyring-XXXXXX)
# The keyring daemon may still be writing there for a moment after the bus has gone.
trap 'for try in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$tmp" 2>/dev/null && break; sleep 0.2; done' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config \
       XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PELMORA_KEYRING_SANDBOX=$tmp
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "with-keyring.sh: $tool is not installed" >&2; exit 1; }
done
# The daemon leaves with the session bus when the program ends. Not exec'd: the trap
# above must still remove the temporary HOME afterwards.
timeout 120 dbus-run-session -- bash -c '
  printf %s keyring-test-unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' _ "$@"
