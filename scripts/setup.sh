#!/usr/bin/env bash
# Installs what the project needs on Debian 12, and only what is missing.
# Safe to run again: a second run with everything present does nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s.*//' | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js: the machine image may bring its own build (which conflicts with
# Debian's npm package); install Debian's only when there is none.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi

# The system Dovecot is not wanted as a service: tests start their own.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet dovecot 2>/dev/null; then
  "${sudo_cmd[@]}" systemctl disable --now dovecot >/dev/null 2>&1 || true
fi

# The page's packages.
if [ -f "$root/frontend/package.json" ]; then
  if [ ! -d "$root/frontend/node_modules" ] || [ "$root/frontend/package-lock.json" -nt "$root/frontend/node_modules/.package-lock.json" ]; then
    echo "setup: installing the page's npm packages"
    (cd "$root/frontend" && npm ci --no-audit --no-fund)
  fi
fi
if [ -f "$root/tests/e2e/package.json" ]; then
  if [ ! -d "$root/tests/e2e/node_modules" ] || [ "$root/tests/e2e/package-lock.json" -nt "$root/tests/e2e/node_modules/.package-lock.json" ]; then
    echo "setup: installing the end-to-end tests' npm packages"
    (cd "$root/tests/e2e" && npm ci --no-audit --no-fund)
  fi
fi
