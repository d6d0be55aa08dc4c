#!/usr/bin/env bash
# Runs a command against a real Secret Service: a private D-Bus session bus
# with a gnome-keyring daemon whose login keyring is created in a temporary
# folder and unlocked with a password. Works headless and as root (CI).
#
#   tools/with-keyring.sh COMMAND [ARG...]
#
# An empty password would make the daemon ask a GUI prompter and hang, so a
# fixed non-empty one is used; the keyring is thrown away afterwards.
set -euo pipefail

if [ -z "${CORVANE_KEYRING_SESSION:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    command -v "$tool" >/dev/null || { echo "with-keyring: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
  done
  export CORVANE_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

state=$(mktemp -d)
chmod 700 "$state"
keyring_pid=
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT

# The daemon keeps its keyrings under XDG_DATA_HOME and its sockets under
# XDG_RUNTIME_DIR: both point into the temporary folder, so a user's own
# keyring is never touched.
export XDG_RUNTIME_DIR="$state/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'corvane-test' | XDG_DATA_HOME="$state/data" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$state/daemon.out" 2>"$state/daemon.err" &
keyring_pid=$!

# Wait (at most 10 s) until the daemon owns the Secret Service name on the bus.
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  if ! kill -0 "$keyring_pid" 2>/dev/null; then
    echo "with-keyring: gnome-keyring-daemon exited:" >&2
    cat "$state/daemon.err" >&2
    exit 1
  fi
  sleep 0.1
done

"$@"
