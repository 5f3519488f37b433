#!/usr/bin/env bash
# One libFuzzer run: the seeds first, then fuzzing for VO_FUZZ_SECONDS
# (default 5). run_target.sh BINARY FOUND_DIR SEED_DIR ARTIFACT_PREFIX
# New inputs are kept in FOUND_DIR (the committed seeds stay as they are);
# a crash leaves its input at ARTIFACT_PREFIX... and fails the run.
set -uo pipefail
binary="$1" found="$2" seeds="$3" artifacts="$4"
seconds="${VO_FUZZ_SECONDS:-5}"
mkdir -p "$found" "$(dirname "$artifacts")"
[ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ] || { echo "no seed corpus in $seeds" >&2; exit 1; }
exec "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$artifacts" "$found" "$seeds"
