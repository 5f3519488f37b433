#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with clang, libFuzzer, ASan and
# UBSan in their own build directory and run side by side:
#   bash scripts/fuzz.sh [SECONDS]     (default 600 seconds a target)
# Each target first runs its seed corpus (tests/fuzz/corpus/<name>), then
# fuzzes for SECONDS. Inputs that reach new code are kept in
# build-fuzz/fuzz-corpus/<name>; a crash leaves its input in
# build-fuzz/fuzz-artifacts/ and fails the run. `make test` runs the same
# for a few seconds (scripts/test.d/fuzz.sh). Ends with one line
# "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/${FUZZ_BUILD:-build-fuzz}"
seconds="${1:-600}"
jobs="$(nproc)"

if ! CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVO_FUZZ=ON \
    -DVO_BUILD_SHELL=OFF >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
  echo "fuzz: the fuzz build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

log="$(mktemp)"
(cd "$dir" && VO_FUZZ_SECONDS="$seconds" ctest -j "$jobs" -L fuzz --output-on-failure \
  --timeout $((seconds + 600))) 2>&1 | tee "$log"
line="$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)"
rm -f "$log"
if [ -z "$line" ]; then
  echo "0 passed, 1 failed"
  exit 1
fi
failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
echo "$((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
