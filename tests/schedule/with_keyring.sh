#!/bin/sh
# Runs a test program beside an unlocked GNOME Keyring (the Secret Service)
# whose files live in a temporary home, so the user's own keyring is never
# touched. Run it under its own bus:
#   dbus-run-session -- sh with_keyring.sh PROGRAM [ARGS...]
set -u
home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
       XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# A password on standard input creates and unlocks the login keyring.
printf 'keyring-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.log" 2>&1 &
keyring=$!
cleanup() {
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

tries=0
# Ready once our daemon owns the name (asking the service before that would
# start another one through bus activation) and the default collection, the
# login keyring, exists.
ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' &&
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q 'collection/login'
}
until ready; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "gnome-keyring-daemon did not come up:" >&2
    cat "$home/keyring.log" >&2
    exit 1
  fi
  sleep 0.05
done

"$@"
exit $?
