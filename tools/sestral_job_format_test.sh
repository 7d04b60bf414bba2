#!/usr/bin/env bash
# The main job given the layout of its log as the server's own format line: the job keeps it in
# its settings, which the update and the designer's run both take their log settings from, and
# names it in its summary, escaped; the option without its text is a usage error.
#
#   sestral_job_format_test.sh SESTRAL_JOB SESTRAL_LOGGEN
set -euo pipefail
job=$1 loggen=$2
source "$(dirname "$0")/job_test_support.sh"

"$loggen" --lines 200 --days 2 --start 2026-03-01 --out "$work/access.log" >/dev/null
format='LogFormat "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"" combined'

status=0
"$job" --log-format "$format"$'\e[31m' "$work/access.log" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || [ "$status" = 3 ] || fail "exit code $status"
grep -qF "  Log format:    $format\\x1b[31m" "$work/out" || fail "the summary does not name the format line, escaped"
grep -q "LogLineFormat" "$SESTRAL_HOME/job/settings.conf" || fail "the job's settings do not hold the format line"
grep -q "^  Lines: *200 lines read: 200 stored," "$work/out" || fail "not every line stored"

status=0
"$job" "$work/access.log" --log-format > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 2 ] || fail "--log-format without its text: exit code $status, not 2"
grep -q "^usage: sestral-job \[--log-format TEXT\]" "$work/err" || fail "no usage for --log-format without its text"
exit 0
