#!/usr/bin/env bash
# Benchmark: this app's IMAP-to-IMAP migration and export to eml, side by
# side with mbsync (Debian package isync) on the same corpus, over TLS.
# Starts its own Dovecot, seeds a deterministic corpus and runs each job
#   - with no option and with the page's default options (duplicates
#     removed, empty folders skipped); mbsync has neither, so it runs once
#     and both of the app's rows are compared with that run;
#   - on loopback (0 ms) and behind a latency relay (vo-latency-proxy,
#     bench/latency_proxy.cpp) at each round-trip time;
#   - for the migration, once more into a second Dovecot that offers
#     LITERAL+ without MULTIAPPEND, as large providers' servers do, and
#     into a third that offers only LITERAL- (neither LITERAL+ nor
#     MULTIAPPEND), as the largest free provider's does;
# and at 0 ms at each further corpus scale, to see that memory stays flat
# as the corpus grows; and the app alone at 0 ms on 100 messages of 5 MB,
# with true sizes and with every RFC822.SIZE announced at 1/1000 (through
# bench/size_relay.py), to see that memory does not follow the sizes a
# server claims. Prints a table of times, the app-vs-mbsync ratio and peak
# RSS.
#
#   bash bench/run.sh [BUILD_DIR]        (default: build)
#   BENCH_MESSAGES=2000 ...              (messages at 1x; default 1000)
#   BENCH_SCALES="1 2" ...               (corpus scales; the first one runs
#                                         at every round trip, the others at 0 ms)
#   BENCH_RTTS="0 20 50" ...             (round-trip times in ms)
#   BENCH_OPTIONS="none defaults" ...    (the app's option sets)
#   BENCH_PLAIN_TARGET=0 ...             (no runs into the LITERAL+ target without MULTIAPPEND)
#   BENCH_MINUS_TARGET=0 ...             (no runs into the LITERAL- target)
#   BENCH_LARGE=0 ...                    (no rows of 5 MB messages)
#   BENCH_KEEP=1 ...                     (keep the work directory)
#   BENCH_DIR=/tmp ...                   (where the work directory goes;
#                                         default /dev/shm where it exists)
#   BENCH_HISTORY_MB=220 ...             (every job starts with a delta-run
#                                         history of about that size)
#   BENCH_BASELINE=DIR ...               (another build of the app, e.g. of an
#                                         earlier commit: each of the app's
#                                         runs is followed by the same run of
#                                         that build, on the same corpus and
#                                         servers, and the table sets the two
#                                         side by side)
#   BENCH_JOBS="migration export" ...    (the jobs to run; "export" alone
#                                         leaves every migration row out)
#   BENCH_ROUNDS=3 ...                   (every row that many times, its
#                                         tools taking turns in each round;
#                                         the table gives the median time
#                                         and CPU time of each, the highest
#                                         peak RSS and the fewest messages
#                                         copied: on a machine whose speed
#                                         wanders, one round can move a
#                                         ratio by a third)
#   VO_RELAY_TAP=FILE ...                (the latency relays log each chunk
#                                         they pass to FILE: time, port and
#                                         connection, direction, bytes; a
#                                         timeline of who waits on whom)
#
# Before the export rows at each scale and round trip, vo-floor-fetch
# (bench/floor_fetch.cpp) reads the same account through the same relay
# over one TLS connection, EXAMINE and one UID FETCH 1:* per folder, the
# bodies dropped: the floor that the export rows are set against, in time
# and in CPU time. It runs once more with the bodies handed to the
# converter as the app sends them (base64 in JSON lines, eml files
# written): the least CPU time an export through the converter takes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
messages_1x="${BENCH_MESSAGES:-1000}"
scales="${BENCH_SCALES:-1 2}"
rtts="${BENCH_RTTS:-0 20 50}"
option_sets="${BENCH_OPTIONS:-none defaults}"
plain_target="${BENCH_PLAIN_TARGET:-1}"
minus_target="${BENCH_MINUS_TARGET:-1}"
large_rows="${BENCH_LARGE:-1}"
rounds="${BENCH_ROUNDS:-1}"
first_scale="${scales%% *}"
cmd="$build/bin/vantorel-cmd"
converter="$build/bin/orrivel.exe"
proxy="$build/bin/vo-latency-proxy"
floor_tool="$build/bin/vo-floor-fetch"
jobs=" ${BENCH_JOBS:-migration export} "
baseline="${BENCH_BASELINE:-}"
tools=(app)
if [ -n "$baseline" ]; then
  case "$baseline" in /*) ;; *) baseline="$root/$baseline" ;; esac
  [ -x "$baseline/bin/vantorel-cmd" ] || { echo "bench: $baseline/bin/vantorel-cmd is missing" >&2; exit 1; }
  tools+=(baseline)
fi
cmd_of() {  # tool: the command runner of the app or of the baseline build
  if [ "$1" = baseline ]; then echo "$baseline/bin/vantorel-cmd"; else echo "$cmd"; fi
}

need() { command -v "$1" >/dev/null 2>&1 || { echo "bench: $1 is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }; }
for tool in dovecot doveadm mbsync openssl python3; do need "$tool"; done
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
[ -x "$cmd" ] || { echo "bench: $cmd is missing; build first (make build)" >&2; exit 1; }
for r in $rtts; do
  [ "$r" = 0 ] || [ -x "$proxy" ] || { echo "bench: $proxy is missing; build first (make build)" >&2; exit 1; }
done

# Everything, the servers' mail stores among them, lives in memory where
# the machine has a memory file system: on a disk, each Dovecot's file
# creation pays for the files the run before deleted (ext4 searches past
# recently freed inodes), so the order of the runs, not the tools, decided
# the rows. BENCH_DIR=/tmp puts it on the disk.
bench_dir="${BENCH_DIR:-}"
if [ -z "$bench_dir" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then bench_dir=/dev/shm; else bench_dir=/tmp; fi
fi
work="$(mktemp -d "$bench_dir/vo-bench.XXXXXX")"
chmod 755 "$work"  # Dovecot's auth process reads the users file as its own user
pids=()            # Dovecot masters and latency relays
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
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

# --- Dovecot: the main server, one without MULTIAPPEND, one with LITERAL- --
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1',$1),0.2).close()" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "bench: nothing listens on port $1" >&2
  return 1
}

password="bench-pw"
: >"$work/users"
add_user() { echo "$1:{PLAIN}$password::::::" >>"$work/users"; }
for s in $scales; do add_user "src$s"; done
add_user large
# Every run copies into a target user of its own, so that no server process
# still busy with an earlier run's mailboxes can meet the next run. They are
# all known from the start: Dovecot notices a changed users file by its
# modification time, which a quick run can outrun.
max_targets=$((200 * rounds))
for i in $(seq "$max_targets"); do add_user "t$i"; done
target_count=0
new_target() {  # sets $target
  target_count=$((target_count + 1))
  [ "$target_count" -le "$max_targets" ] || { echo "bench: more than $max_targets runs" >&2; exit 1; }
  target="t$target_count"
}

# Dovecot never serves mail as root: the mailboxes belong to nobody.
mail_uid="$(id -u nobody)"
mail_gid="$(id -g nobody)"

# start_dovecot NAME PORT [SETTINGS]: a server with its run, state and home
# folders under $work/NAME, implicit TLS on 127.0.0.1:PORT.
start_dovecot() {
  local dir="$work/$1"
  mkdir -p "$dir/run" "$dir/state" "$dir/home"
  chown "$mail_uid:$mail_gid" "$dir/home"
  cat >"$dir/dovecot.conf" <<EOF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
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
${3:-}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $work/users
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$dir/home/%u
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $2
    ssl = yes
  }
}
service anvil {
  chroot =
}
EOF
  dovecot -F -c "$dir/dovecot.conf" &
  pids+=($!)
  wait_port "$2"
}
doveadm_() { doveadm -c "$work/$1/dovecot.conf" "${@:2}"; }  # server args...

# The capabilities a signed-in client is offered, space-separated.
capabilities() {  # port user
  python3 - "$1" "$2" "$password" "$work/ca.crt" <<'PY'
import imaplib, ssl, sys
port, user, password, ca = sys.argv[1:]
m = imaplib.IMAP4_SSL("localhost", int(port), ssl_context=ssl.create_default_context(cafile=ca))
m.login(user, password)
print(m.capability()[1][0].decode())
m.logout()
PY
}

main_port="$(free_port)"
start_dovecot main "$main_port"
# start_capped NAME PORT_VAR EXPECTED DROPPED...: a Dovecot offering the main
# server's capabilities without DROPPED, plus EXPECTED; checked as offered.
start_capped() {
  local name="$1" var="$2" expected="$3" caps port cap offered
  shift 3
  caps="$(capabilities "$main_port" "src$first_scale" | tr ' ' '\n' | grep -vx -e "$expected" "${@/#/-e}" |
    paste -sd ' ') $expected"
  port="$(free_port)"
  start_dovecot "$name" "$port" "protocol imap {
  imap_capability = $caps
}"
  offered=" $(capabilities "$port" "src$first_scale") "
  for cap in "$@"; do
    case "$offered" in *" $cap "*) echo "bench: the $name Dovecot still offers $cap" >&2; exit 1 ;; esac
  done
  case "$offered" in *" $expected "*) ;; *) echo "bench: the $name Dovecot does not offer $expected" >&2; exit 1 ;; esac
  printf -v "$var" '%s' "$port"
}
# LITERAL+ without MULTIAPPEND; LITERAL- alone.
if [ "$plain_target" = 1 ]; then start_capped plain plain_port LITERAL+ MULTIAPPEND; fi
if [ "$minus_target" = 1 ]; then start_capped minus minus_port LITERAL- MULTIAPPEND LITERAL+; fi

# --- Latency relays: one per server and round trip, half of it each way ----
declare -A relay_port  # "SERVER RTT" -> port
start_relay() {  # server upstream_port rtt
  local out="$work/relay-$1-$3.port"
  "$proxy" --upstream "127.0.0.1:$2" --delay-ms "$(awk -v r="$3" 'BEGIN { print r / 2 }')" >"$out" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  [ -s "$out" ] || { echo "bench: the latency relay for $1 at $3 ms did not start" >&2; exit 1; }
  relay_port["$1 $3"]="$(cat "$out")"
}
for r in $rtts; do
  [ "$r" = 0 ] && continue
  start_relay main "$main_port" "$r"
  if [ "$plain_target" = 1 ]; then start_relay plain "$plain_port" "$r"; fi
  if [ "$minus_target" = 1 ]; then start_relay minus "$minus_port" "$r"; fi
done
port_for() {  # server rtt: the port a client uses to reach SERVER at RTT ms
  if [ "$2" != 0 ]; then echo "${relay_port["$1 $2"]}"
  elif [ "$1" = main ]; then echo "$main_port"
  elif [ "$1" = minus ]; then echo "$minus_port"
  else echo "$plain_port"; fi
}

# Messages in every mailbox of a user.
imap_count() {  # server user
  doveadm_ "$1" mailbox status -u "$2" messages '*' | awk '{ sub(/.*messages=/, ""); n += $1 } END { print n + 0 }'
}

# --- Measuring --------------------------------------------------------------
# measure NAME COMMAND...: wall time in seconds, peak RSS in KB and CPU
# seconds (user, system; children waited for included) to $work/NAME.time
measure() {
  local name="$1"; shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "bench: $name failed:" >&2; tail -n 5 "$work/$name.out" "$work/$name.err" >&2; return 1; }
}

account_json() {  # prefix user port [ssl: true|false]
  printf '"%sServer":"localhost","%sPort":%s,"%sUser":"%s","%sPass":"%s","%sSsl":%s,"%sTenantId":null,"%sClientId":null,"%sClientSecret":null,"%sRefreshToken":null' \
    "$1" "$1" "$3" "$1" "$2" "$1" "$password" "$1" "${4:-true}" "$1" "$1" "$1" "$1"
}
# The page's defaults turn on "Remove Duplicates" and skipping empty folders.
filters_json() {  # options sourceUser targetUser targetPath
  local rules='"removeDuplicates":false,"excludeAttachments":false,"excludeEmptyFolders":false'
  [ "$1" = defaults ] && rules='"removeDuplicates":true,"excludeAttachments":false,"excludeEmptyFolders":true'
  printf '{%s,"namingConvention":"default","isDateFilterEnabled":false,"dateFrom":null,"dateTo":null,"searchFrom":"","searchTo":"","searchSubject":"","combineIntoSingleFile":false,"splitPstMbox":false,"splitSizeBytes":0,"maintainFolderTree":true,"deltaMigration":false,"sourceUser":"%s","targetUser":%s,"targetPath":%s}' \
    "$rules" "$2" "$3" "$4"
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

mbsync_account() {  # name user port
  cat <<EOF
IMAPAccount $1
Host localhost
Port $3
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

results="$work/results"
: >"$results"
# record SCALE JOB TARGET RTT OPTIONS TOOL NAME MESSAGES BYTES COPIED
record() {
  local secs rss user sys
  read -r secs rss user sys <"$work/$7.time"
  echo "$1 $2 $3 $4 $5 $6 $8 $9 $secs $rss ${10} $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$results"
}

# migrate SCALE RTT SERVER: mbsync, then the app with each option set, each
# into a fresh target user on SERVER (main; plain: LITERAL+ without
# MULTIAPPEND; minus: LITERAL- only).
migrate() {
  [[ "$jobs" == *" migration "* ]] || return 0
  local s="$1" rtt="$2" server="$3" src_port target tag opts
  src_port="$(port_for main "$rtt")"
  for round in $(seq "$rounds"); do
    tag="mig-$server-$rtt-$s-r$round"
    echo "bench: ${s}x migration into $server at $rtt ms (mbsync, round $round)" >&2
    new_target
    mkdir -p "$work/mbsync-state-$target"
    { mbsync_account src "src$s" "$src_port"; mbsync_account dst "$target" "$(port_for "$server" "$rtt")"
      mbsync_channel dst "$work/mbsync-state-$target/"; } >"$work/$tag.rc"
    measure "$tag-mbsync" mbsync -q -c "$work/$tag.rc" copy
    record "$s" migration "$server" "$rtt" - mbsync "$tag-mbsync" "$messages" "$bytes" "$(imap_count "$server" "$target")"
    rm -rf "${work:?}/$server/home/$target"
    for opts in $option_sets; do
      for tool in "${tools[@]}"; do
        echo "bench: ${s}x migration into $server at $rtt ms ($tool, options: $opts, round $round)" >&2
        new_target
        local line="run_migration {$(account_json source "src$s" "$src_port"),$(account_json target "$target" "$(port_for "$server" "$rtt")"),\"folders\":[],\"targetLabel\":\"\",\"filters\":$(filters_json "$opts" "src$s" "\"$target\"" null)}"
        measure "$tag-$opts-$tool" "${app_env[@]}" "$(cmd_of "$tool")" <<<"$line"
        grep -q '^ok' "$work/$tag-$opts-$tool.out" || { echo "bench: migration failed: $(cat "$work/$tag-$opts-$tool.out")" >&2; exit 1; }
        record "$s" migration "$server" "$rtt" "$opts" "$tool" "$tag-$opts-$tool" "$messages" "$bytes" "$(imap_count "$server" "$target")"
        rm -rf "${work:?}/$server/home/$target"
      done
    done
  done
}

# export_eml SCALE RTT: mbsync to Maildir, then the app to eml with each option set.
# Each run writes into a directory of its own, removed only with the work
# directory: deleting thousands of files just before the next run makes
# the file system search past the freshly freed inodes for every file that
# run creates, a cost of the benchmark's, not of the run's.
export_eml() {
  [[ "$jobs" == *" export "* ]] || return 0
  local s="$1" rtt="$2" src_port out tag opts
  src_port="$(port_for main "$rtt")"
  for round in $(seq "$rounds"); do
    tag="exp-$rtt-$s-r$round"
    if [ -x "$floor_tool" ]; then
      echo "bench: ${s}x one-connection floor at $rtt ms (round $round)" >&2
      measure "$tag-floor" "$floor_tool" --port "$src_port" --user "src$s" --ca "$work/ca.crt" <<<"$password"
      record "$s" export - "$rtt" - floor "$tag-floor" "$messages" "$bytes" "$(cut -d' ' -f1 "$work/$tag-floor.out")"
      if [ -x "$converter" ]; then
        echo "bench: ${s}x one-connection floor into the converter at $rtt ms (round $round)" >&2
        out="$work/floor-eml-$tag"
        measure "$tag-cfloor" "$floor_tool" --port "$src_port" --user "src$s" --ca "$work/ca.crt" \
          --converter "$converter" --out "$out" <<<"$password"
        record "$s" export - "$rtt" - floor-converter "$tag-cfloor" "$messages" "$bytes" \
          "$(find "$out" -type f -name '*.eml' | wc -l)"
      fi
    else
      echo "bench: $floor_tool is missing; no floor rows" >&2
    fi
    echo "bench: ${s}x export at $rtt ms (mbsync to Maildir, round $round)" >&2
    out="$work/maildir-$tag"
    mkdir -p "$out"
    { mbsync_account src "src$s" "$src_port"
      printf 'MaildirStore local\nPath %s/\nInbox %s/INBOX\nSubFolders Verbatim\n\n' "$out" "$out"
      mbsync_channel local '*'; } >"$work/$tag.rc"
    measure "$tag-mbsync" mbsync -q -c "$work/$tag.rc" copy
    record "$s" export - "$rtt" - mbsync "$tag-mbsync" "$messages" "$bytes" \
      "$(find "$out" -type f -path '*/cur/*' -o -type f -path '*/new/*' | wc -l)"
    if [ ! -x "$converter" ]; then
      echo "bench: $converter is missing; the app's export rows are left out" >&2
      return
    fi
    for opts in $option_sets; do
      for tool in "${tools[@]}"; do
        echo "bench: ${s}x export at $rtt ms ($tool to eml, options: $opts, round $round)" >&2
        out="$work/eml-$tag-$opts-$tool"
        mkdir -p "$out"
        local line="run_export {$(account_json source "src$s" "$src_port"),\"folders\":[],\"format\":\"eml\",\"outputPath\":\"$out\",\"filters\":$(filters_json "$opts" "src$s" null "\"$out\"")}"
        measure "$tag-$opts-$tool" "${app_env[@]}" "$(cmd_of "$tool")" <<<"$line"
        grep -q '^ok' "$work/$tag-$opts-$tool.out" || { echo "bench: export failed: $(cat "$work/$tag-$opts-$tool.out")" >&2; exit 1; }
        record "$s" export - "$rtt" "$opts" "$tool" "$tag-$opts-$tool" "$messages" "$bytes" "$(find "$out" -type f -name '*.eml' | wc -l)"
      done
    done
  done
}

# large_rows: the app alone, 100 messages of 5 MB, at 0 ms: straight to
# Dovecot (true sizes), then through the relay that announces every size at
# 1/1000 (plain IMAP on loopback). Recorded as scale 1 with the target
# "large" or "large-lying".
large_rows() {
  echo "bench: seeding 100 messages of 5 MB" >&2
  local messages bytes relay_out="$work/size-relay.port" lying_port how port ssl line out
  read -r messages bytes < <(python3 "$here/corpus.py" "$work/main/home/large/Maildir" large 100 5000000)
  chown -R "$mail_uid:$mail_gid" "$work/main/home/large"
  doveadm_ main index -u large '*' >/dev/null 2>&1 || true
  python3 "$here/size_relay.py" "$main_port" "$work/ca.crt" 1000 >"$relay_out" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$relay_out" ] && break; sleep 0.05; done
  [ -s "$relay_out" ] || { echo "bench: the size relay did not start" >&2; exit 1; }
  lying_port="$(cat "$relay_out")"
  for how in large large-lying; do
    port="$main_port" ssl=true
    [ "$how" = large ] || { port="$lying_port"; ssl=false; }
    for round in $(seq "$rounds"); do
      for tool in "${tools[@]}"; do
        echo "bench: migration of 5 MB messages ($how, $tool, round $round)" >&2
        new_target
        line="run_migration {$(account_json source large "$port" "$ssl"),$(account_json target "$target" "$main_port"),\"folders\":[],\"targetLabel\":\"\",\"filters\":$(filters_json none large "\"$target\"" null)}"
        measure "mig-$how-$tool-r$round" "${app_env[@]}" "$(cmd_of "$tool")" <<<"$line"
        grep -q '^ok' "$work/mig-$how-$tool-r$round.out" || { echo "bench: migration failed: $(cat "$work/mig-$how-$tool-r$round.out")" >&2; exit 1; }
        record 1 migration "$how" 0 none "$tool" "mig-$how-$tool-r$round" "$messages" "$bytes" "$(imap_count main "$target")"
        rm -rf "${work:?}/main/home/$target"
      done
      [ -x "$converter" ] || continue
      for tool in "${tools[@]}"; do
        echo "bench: export of 5 MB messages ($how, $tool, round $round)" >&2
        out="$work/eml"
        mkdir -p "$out"
        line="run_export {$(account_json source large "$port" "$ssl"),\"folders\":[],\"format\":\"eml\",\"outputPath\":\"$out\",\"filters\":$(filters_json none large null "\"$out\"")}"
        measure "exp-$how-$tool-r$round" "${app_env[@]}" "$(cmd_of "$tool")" <<<"$line"
        grep -q '^ok' "$work/exp-$how-$tool-r$round.out" || { echo "bench: export failed: $(cat "$work/exp-$how-$tool-r$round.out")" >&2; exit 1; }
        record 1 export "$how" 0 none "$tool" "exp-$how-$tool-r$round" "$messages" "$bytes" "$(find "$out" -type f -name '*.eml' | wc -l)"
        rm -rf "$out"
      done
    done
  done
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
started=$SECONDS
for s in $scales; do
  echo "bench: seeding corpus ${s}x ($((messages_1x * s)) messages)" >&2
  read -r messages bytes < <(python3 "$here/corpus.py" "$work/main/home/src$s/Maildir" "$s" "$messages_1x")
  chown -R "$mail_uid:$mail_gid" "$work/main/home/src$s"
  doveadm_ main index -u "src$s" '*' >/dev/null 2>&1 || true
  scale_rtts="$rtts"
  [ "$s" = "$first_scale" ] || scale_rtts=0
  for rtt in $scale_rtts; do
    migrate "$s" "$rtt" main
    if [ "$plain_target" = 1 ] && [ "$s" = "$first_scale" ]; then migrate "$s" "$rtt" plain; fi
    if [ "$minus_target" = 1 ] && [ "$s" = "$first_scale" ]; then migrate "$s" "$rtt" minus; fi
    export_eml "$s" "$rtt"
  done
done
if [ "$large_rows" = 1 ]; then large_rows; fi

echo "Machine: $(nproc) cores; load average (1, 5, 15 min) $load_before at the start," \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the end; $((SECONDS - started)) s in all; mail stores under $bench_dir."
echo
python3 "$here/report.py" "$results"
