#!/usr/bin/env bash
# Runs every test: the C++ tests of the main build, the core tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the page's
# tests. Ends with one line "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
asan="${2:-build-asan}"
jobs="$(nproc)"
passed=0
failed=0

count_ctest() {  # $1: log file
  local line total fails
  line="$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  fails="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

echo "== C++ tests ($build)"
log="$(mktemp)"
(cd "$root/$build" && ctest -j "$jobs" --output-on-failure --timeout 600) 2>&1 | tee "$log"
count_ctest "$log"

echo "== C++ core tests under ASan+UBSan ($asan)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/$asan" && ctest -j "$jobs" -LE e2e --output-on-failure --timeout 900) 2>&1 | tee "$log"
count_ctest "$log"
unset ASAN_OPTIONS UBSAN_OPTIONS

for suite in "$root"/scripts/test.d/*.sh; do
  [ -f "$suite" ] || continue
  echo "== $(basename "$suite" .sh)"
  out="$(mktemp)"
  bash "$suite" "$build" 2>&1 | tee "$out"
  # Each suite ends with its own "N passed, N failed" line.
  line="$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$out" | tail -1)"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
  else
    passed=$((passed + $(cut -d' ' -f1 <<<"$line")))
    failed=$((failed + $(cut -d' ' -f3 <<<"$line")))
  fi
  rm -f "$out"
done
rm -f "$log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
