#!/usr/bin/env bash
# Benchmark: this app's IMAP-to-IMAP migration and export to eml, side by
# side with mbsync (Debian package isync) on the same corpus, over TLS on
# loopback. Starts its own Dovecot, seeds a deterministic corpus at 1x, 2x
# and 4x, and prints messages/s, MB/s, the ratio to mbsync and peak RSS.
#
#   bash bench/run.sh [BUILD_DIR]        (default: build)
#   BENCH_SCALES="1" bash bench/run.sh   (fewer scales)
#   BENCH_KEEP=1 ...                     (keep the work directory)
#   BENCH_HISTORY_MB=220 ...             (every job starts with a delta-run
#                                         history of about that size)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
scales="${BENCH_SCALES:-1 2 4}"
cmd="$build/bin/vantorel-cmd"
converter="$build/bin/orrivel.exe"

need() { command -v "$1" >/dev/null 2>&1 || { echo "bench: $1 is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }; }
for tool in dovecot doveadm mbsync openssl python3; do need "$tool"; done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
[ -x "$cmd" ] || { echo "bench: $cmd is missing; build first (make build)" >&2; exit 1; }

work="$(mktemp -d /tmp/vo-bench.XXXXXX)"
chmod 755 "$work"  # Dovecot's auth process reads the users file as its own user
dovecot_pid=""
cleanup() {
  if [ -n "$dovecot_pid" ]; then kill "$dovecot_pid" 2>/dev/null || true; wait "$dovecot_pid" 2>/dev/null || true; fi
  if [ -z "${BENCH_KEEP:-}" ]; then rm -rf "$work"; else echo "bench: kept $work"; fi
}
trap cleanup EXIT

# --- TLS: a throw-away CA and a server certificate for localhost ----------
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vantorel Bench CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.crt 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.crt 2>/dev/null
)

# --- Dovecot on a free loopback port ---------------------------------------
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
password="bench-pw"
users=()
for s in $scales; do users+=("src$s" "app$s" "mbs$s"); done
: >"$work/users"
for u in "${users[@]}"; do echo "$u:{PLAIN}$password::::::" >>"$work/users"; done
mkdir -p "$work/run" "$work/state" "$work/home"
# Dovecot never serves mail as root: the mailboxes belong to nobody.
mail_uid="$(id -u nobody)"
mail_gid="$(id -g nobody)"
chown "$mail_uid:$mail_gid" "$work/home"
cat >"$work/dovecot.conf" <<EOF
base_dir = $work/run
state_dir = $work/state
log_path = $work/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <$work/server.crt
ssl_key = <$work/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
mail_location = maildir:~/Maildir:LAYOUT=fs
mail_max_userip_connections = 50
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $work/users
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$work/home/%u
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $port
    ssl = yes
  }
}
service anvil {
  chroot =
}
EOF
dovecot -F -c "$work/dovecot.conf" &
dovecot_pid=$!
for _ in $(seq 100); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),0.2).close()" 2>/dev/null && break
  sleep 0.1
done
doveadm_() { doveadm -c "$work/dovecot.conf" "$@"; }

# Messages in every mailbox of a user.
imap_count() { doveadm_ mailbox status -u "$1" messages '*' | awk '{ sub(/.*messages=/, ""); n += $1 } END { print n + 0 }'; }

# --- Measuring --------------------------------------------------------------
# measure NAME COMMAND...: wall time in seconds and peak RSS in KB to $work/NAME.time
measure() {
  local name="$1"; shift
  /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "bench: $name failed:" >&2; tail -n 5 "$work/$name.out" "$work/$name.err" >&2; return 1; }
}

account_json() {  # prefix user
  printf '"%sServer":"localhost","%sPort":%s,"%sUser":"%s","%sPass":"%s","%sSsl":true,"%sTenantId":null,"%sClientId":null,"%sClientSecret":null,"%sRefreshToken":null' \
    "$1" "$1" "$port" "$1" "$2" "$1" "$password" "$1" "$1" "$1" "$1" "$1"
}
filters_json() {  # sourceUser targetUser targetPath
  printf '{"removeDuplicates":false,"excludeAttachments":false,"excludeEmptyFolders":false,"namingConvention":"default","isDateFilterEnabled":false,"dateFrom":null,"dateTo":null,"searchFrom":"","searchTo":"","searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":0,"maintainFolderTree":true,"deltaMigration":false,"sourceUser":"%s","targetUser":%s,"targetPath":%s}' "$1" "$2" "$3"
}

# The app reads its trust anchors and state from here, never from the user's.
app_env=(env VANTOREL_EXTRA_CA_FILE="$work/ca.crt" XDG_CONFIG_HOME="$work/xdg-config" XDG_STATE_HOME="$work/xdg-state")

# A large delta-run history of other accounts and folders, as years of
# scheduled jobs leave it: the jobs below read and rewrite it as they go.
if [ -n "${BENCH_HISTORY_MB:-}" ]; then
  mkdir -p "$work/xdg-config/com.vantorel.orrivel"
  python3 - "$work/xdg-config/com.vantorel.orrivel/migration_history.json" "$BENCH_HISTORY_MB" <<'PY'
import json, sys
path, megabytes = sys.argv[1], float(sys.argv[2])
record = {"last_sync_date": "2024-01-01T00:00:00Z", "last_uid": None}
history, size, n = {}, 0, 0
while size < megabytes * 1e6:
    folders = {f"Folder {j}/Sub {j}": record for j in range(200)}
    history[f"user{n}@example.org::/backup/{n}"] = folders
    size += 200 * 90
    n += 1
with open(path, "w") as f:
    json.dump({"history": history}, f, indent=2)
PY
fi

mbsync_account() {  # name user
  cat <<EOF
IMAPAccount $1
Host localhost
Port $port
User $2
Pass $password
SSLType IMAPS
CertificateFile $work/ca.crt

IMAPStore $1
Account $1

EOF
}

mbsync_channel() {  # near-store state
  cat <<EOF
Channel copy
Far :src:
Near :$1:
Patterns *
Create Near
Sync Pull
Expunge None
CopyArrivalDate yes
SyncState $2
EOF
}

mbsync_imap_conf() {  # file src dst
  { mbsync_account src "$2"; mbsync_account dst "$3"; mbsync_channel dst "$work/mbsync-state-$3/"; } >"$1"
}

mbsync_maildir_conf() {  # file src dir
  {
    mbsync_account src "$2"
    printf 'MaildirStore local\nPath %s/\nInbox %s/INBOX\nSubFolders Verbatim\n\n' "$3" "$3"
    mbsync_channel local '*'
  } >"$1"
}

results="$work/results"
: >"$results"
record() {  # scale job tool name messages bytes copied
  read -r secs rss <"$work/$4.time"
  echo "$1 $2 $3 $5 $6 $secs $rss $7" >>"$results"
}

for s in $scales; do
  echo "bench: seeding corpus ${s}x" >&2
  read -r messages bytes < <(python3 "$here/corpus.py" "$work/home/src$s/Maildir" "$s")
  chown -R "$mail_uid:$mail_gid" "$work/home/src$s"
  doveadm_ index -u "src$s" '*' >/dev/null 2>&1 || true

  # Migration: the app, then mbsync, each into a fresh target user.
  echo "bench: ${s}x migration (app)" >&2
  line="run_migration {$(account_json source "src$s"),$(account_json target "app$s"),\"folders\":[],\"targetLabel\":\"\",\"filters\":$(filters_json "src$s" "\"app$s\"" null)}"
  measure "mig-app-$s" "${app_env[@]}" "$cmd" <<<"$line"
  grep -q '^ok' "$work/mig-app-$s.out" || { echo "bench: migration failed: $(cat "$work/mig-app-$s.out")" >&2; exit 1; }
  record "$s" migration app "mig-app-$s" "$messages" "$bytes" "$(imap_count "app$s")"

  echo "bench: ${s}x migration (mbsync)" >&2
  mkdir -p "$work/mbsync-state-mbs$s"
  mbsync_imap_conf "$work/mbsync-imap-$s.rc" "src$s" "mbs$s"
  measure "mig-mbs-$s" mbsync -q -c "$work/mbsync-imap-$s.rc" copy
  record "$s" migration mbsync "mig-mbs-$s" "$messages" "$bytes" "$(imap_count "mbs$s")"

  # Export to eml against mbsync to Maildir.
  if [ -x "$converter" ]; then
    echo "bench: ${s}x export to eml (app)" >&2
    out="$work/eml-$s"
    mkdir -p "$out"
    line="run_export {$(account_json source "src$s"),\"folders\":[],\"format\":\"eml\",\"outputPath\":\"$out\",\"filters\":$(filters_json "src$s" null "\"$out\"")}"
    measure "exp-app-$s" "${app_env[@]}" "$cmd" <<<"$line"
    grep -q '^ok' "$work/exp-app-$s.out" || { echo "bench: export failed: $(cat "$work/exp-app-$s.out")" >&2; exit 1; }
    record "$s" export app "exp-app-$s" "$messages" "$bytes" "$(find "$out" -type f -name '*.eml' | wc -l)"
    rm -rf "$out"
  else
    echo "bench: $converter is missing; the export row is left out" >&2
  fi

  echo "bench: ${s}x export to Maildir (mbsync)" >&2
  out="$work/maildir-$s"
  mkdir -p "$out"
  mbsync_maildir_conf "$work/mbsync-maildir-$s.rc" "src$s" "$out"
  measure "exp-mbs-$s" mbsync -q -c "$work/mbsync-maildir-$s.rc" copy
  record "$s" export mbsync "exp-mbs-$s" "$messages" "$bytes" \
    "$(find "$out" -type f -path '*/cur/*' -o -type f -path '*/new/*' | wc -l)"
  rm -rf "$out"
  # The next scale starts from empty targets; the source stays for reference.
  rm -rf "$work/home/app$s" "$work/home/mbs$s"
done

python3 "$here/report.py" "$results"
