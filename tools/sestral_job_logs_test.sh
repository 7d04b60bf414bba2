#!/usr/bin/env bash
# The main job on a server's logs as they lie: a log and its rotated files named by a quoted
# wildcard, beside a log named on its own. Every readable line of them is stored by one
# update, which reads the files oldest first (by their times, not their names); a rotated
# file the user may not read is named with the reason, and the job ends with a warning (3).
#
#   sestral_job_logs_test.sh SESTRAL_JOB SESTRAL_LOGGEN
set -euo pipefail
job=$1 loggen=$2
source "$(dirname "$0")/job_test_support.sh"
mkdir -p "$work/logs"

"$loggen" --lines 600 --days 3 --start 2026-03-01 --out "$work/full.log" >/dev/null
lines=$(wc -l < "$work/full.log")
third=$((lines / 3))
head -n "$third" "$work/full.log" > "$work/logs/access.log.2"
sed -n "$((third + 1)),$((2 * third))p" "$work/full.log" > "$work/logs/access.log.1"
tail -n +"$((2 * third + 1))" "$work/full.log" > "$work/logs/access.log"
touch -d '2026-03-01 23:59' "$work/logs/access.log.2"
touch -d '2026-03-02 23:59' "$work/logs/access.log.1"
touch -d '2026-03-03 23:59' "$work/logs/access.log"
# Another site's log, named on its own, and a rotated file that only its owner may read.
"$loggen" --lines 50 --days 1 --start 2026-03-04 --out "$work/other.log" >/dev/null
touch -d '2026-03-04 23:59' "$work/other.log"
other=$(wc -l < "$work/other.log")
cp "$work/logs/access.log.2" "$work/logs/access.log.3"
chmod 0 "$work/logs/access.log.3"

status=0
"${as_user[@]}" "$job" "$work/logs/access.log*" "$work/other.log" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 3 ] || fail "exit code $status, not 3"

all=$((lines + other))
grep -q "^  Lines: *$all lines read: $all stored," "$work/out" || fail "not every readable line stored ($all expected)"
grep -q "$work/logs/access.log.3: Permission denied" "$work/out" || fail "the unreadable log is not named with why"
grep -q "^sestral-job: Warning: .*not every log file could be read" "$work/err" || fail "standard error has no warning"
grep -q "^$work/logs/access.log.3: Permission denied" "$work/err" || fail "the warning does not name the unreadable log"
order=$(grep -o "$work/\(logs/access\.log[.0-9]*\|other\.log\) .*lines read" "$work/out" | head -4 | sed 's/ .*//' |
  xargs -n1 basename | tr '\n' ' ')
[ "$order" = "access.log.2 access.log.1 access.log other.log " ] || fail "read in the order $order, not oldest first"
exit 0
