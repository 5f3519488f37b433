#!/usr/bin/env bash
# The page's tests: builds the pages (the build also checks the built style
# sheets and pages; it counts as one test), then runs the page's unit tests
# and the built pages in Chromium. Ends with one line "N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/frontend" || exit 1
passed=0
failed=0

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || { echo "0 passed, 1 failed"; exit 1; }
fi

projects=(--project unit --project pages)
echo "-- building the pages"
if npm run --silent build; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  # Without a fresh build the page tests would test stale files.
  projects=(--project unit)
fi

report="$(mktemp)"
npx vitest run "${projects[@]}" --reporter=default --reporter=json --outputFile.json="$report"
status=$?
counts="$(node -e '
  try {
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    console.log(r.numPassedTests, r.numFailedTests);
  } catch { console.log("0 0"); }' "$report")"
rm -f "$report"
read -r ok bad <<<"$counts"
passed=$((passed + ok))
failed=$((failed + bad))
# A run that failed without a failed test (a file that would not load, a
# crashed runner) still counts as a failure.
if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
