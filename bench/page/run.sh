#!/usr/bin/env bash
# Page benchmark in Debian's Chromium (playwright-core of frontend/): the
# folder view (the tree of 5,000 folders, 10,000 loaded rows and one
# quick-search keystroke over them) and the batch queue (importing 10,000
# and 100,000 accounts, showing and scrolling the queue). Prints times;
# nothing is kept.
#
#   bash bench/page/run.sh            (BENCH_RUNS=n for more or fewer runs)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
frontend="$here/../../frontend"
[ -x "${VO_CHROMIUM:-/usr/bin/chromium}" ] || { echo "bench: chromium is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
cd "$frontend"
[ -d node_modules ] || npm ci --no-audit --no-fund
npx vite-node "$here/folder-view.ts"
npx vite-node "$here/batch-queue.ts"
