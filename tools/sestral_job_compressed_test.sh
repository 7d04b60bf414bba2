#!/usr/bin/env bash
# The main job on a gzip-compressed log cut short (a copy taken while logrotate compressed it)
# that holds a line with a terminal's control codes and a byte that is not UTF-8: the whole
# lines before the cut are stored, standard error says where the log's data end (a warning:
# exit code 3), and the unreadable line is shown with those bytes escaped, never as they are.
#
#   sestral_job_compressed_test.sh SESTRAL_JOB SESTRAL_LOGGEN
set -euo pipefail
job=$1 loggen=$2
source "$(dirname "$0")/job_test_support.sh"

"$loggen" --lines 2000 --days 2 --start 2026-03-01 --out "$work/full.log" >/dev/null
{ head -n 1 "$work/full.log"; printf '\033]2;owned\007\033[2J junk \377 end\n'; tail -n +2 "$work/full.log"; } > "$work/odd.log"
gzip -c "$work/odd.log" > "$work/whole.gz"
head -c $(( $(stat -c %s "$work/whole.gz") * 3 / 4 )) "$work/whole.gz" > "$work/access.log.2"

status=0
"$job" "$work/access.log.2" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 3 ] || fail "exit code $status, not 3"
grep -q "^  Lines: *[0-9,]* lines read: [0-9,]* stored, .* 1 unreadable" "$work/out" || fail "the lines before the cut are not counted"
stored=$(sed -n 's/^  Lines: *[0-9,]* lines read: \([0-9,]*\) stored.*/\1/p' "$work/out" | head -n 1 | tr -d ,)
[ "$stored" -gt 100 ] && [ "$stored" -lt 2000 ] || fail "$stored lines stored"
grep -qF 'access.log.2 line 2: ' "$work/out" || fail "the unreadable line is not shown"
grep -qF '\x1b]2;owned\x07\x1b[2J junk \xff end' "$work/out" || fail "the unreadable line is not shown escaped"
if grep -q $'\033' "$work/out" "$work/err"; then fail "a control code reached the terminal"; fi
grep -q "^sestral-job: Warning: $work/access.log.2 ends early: its compressed data stop before their end.* Its data end after line [0-9]*;" "$work/err" ||
  fail "standard error does not say where the log's data end"
exit 0
