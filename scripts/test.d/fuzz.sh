#!/usr/bin/env bash
# The fuzz targets, briefly: every seed, then a few seconds of fuzzing
# each (VO_FUZZ_SECONDS, default 5). `make fuzz` runs them for long.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
exec bash "$root/scripts/fuzz.sh" "${VO_FUZZ_SECONDS:-5}"
