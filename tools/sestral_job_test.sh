#!/usr/bin/env bash
# The main job on a log whose last line has no line end (a log copied while its server wrote,
# or cut short): the job reads it as the finished file it is, so every line is stored, the
# last one included, the log is listed once, and standard error says that the last line had
# no line end (a warning: exit code 3).
#
#   sestral_job_test.sh SESTRAL_JOB SESTRAL_LOGGEN
set -euo pipefail
job=$1 loggen=$2
source "$(dirname "$0")/job_test_support.sh"

"$loggen" --lines 300 --days 2 --start 2026-03-01 --out "$work/full.log" >/dev/null
head -c -2 "$work/full.log" > "$work/cut.log"
lines=$(( $(wc -l < "$work/cut.log") + 1 ))
[ "$(tail -c 1 "$work/cut.log")" != "" ] || fail "the cut log still ends in a line end"

status=0
"$job" "$work/cut.log" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 3 ] || fail "exit code $status, not 3"
read="$lines lines read: $lines stored"  # under 1,000: no thousands separator
grep -q "^  Lines: *$read," "$work/out" || fail "not every line stored ($read expected)"
grep -q "cut.log *[0-9,]* lines read" "$work/out" && fail "the log is listed on its own, so more than once"
grep -q "^sestral-job: Warning: The last line of $work/cut.log had no line end.*stored as a request" "$work/err" ||
  fail "standard error does not say that the last line had no line end"
exit 0
