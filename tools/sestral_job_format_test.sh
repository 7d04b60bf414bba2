#!/usr/bin/env bash
# The main job given the layout of its log as the server's own format line: the job keeps it in
# its settings, which the update and the designer's run both take their log settings from, and
# names it in its summary, escaped; the option without its text is a usage error. A log written
# behind a proxy, read with its format line, stores each visitor's own address.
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

# Behind a proxy: each line's address is the proxy's, the visitor's is in the quoted
# X-Forwarded-For field after the agent, which is no cookie.
for n in 1 2 3 4 5; do
    printf '10.0.0.5 - - [10/Oct/2023:13:5%d:00 +0200] "GET /p%d.htm HTTP/1.1" 200 512 "-" "Agent/1.0" "203.0.113.%d, 10.0.0.1"\n' \
        "$n" "$n" "$n"
done > "$work/proxied.log"
printf '10.0.0.5 - - [10/Oct/2023:14:00:00 +0200] "GET /p6.htm HTTP/1.1" 200 512 "-" "Agent/1.0" "-"\n' >> "$work/proxied.log"
proxied='LogFormat "%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\" \"%{X-Forwarded-For}i\"" proxied'
status=0
"$job" --log-format "$proxied" "$work/proxied.log" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] || [ "$status" = 3 ] || fail "the log behind a proxy: exit code $status"
grep -q "^  Lines: *6 lines read: 6 stored," "$work/out" || fail "not every line of the log behind a proxy stored"
db="$SESTRAL_HOME/job/SESTRAL.QXD"
addresses=$(sqlite3 "$db" "SELECT group_concat(IP, ' ') FROM (SELECT DISTINCT i.IP FROM Stats s JOIN iIP i ON i.IPID = s.IPid ORDER BY i.IP)")
[ "$addresses" = "10.0.0.5 203.0.113.1 203.0.113.2 203.0.113.3 203.0.113.4 203.0.113.5" ] ||
    fail "the addresses stored are not the visitors': $addresses"
cookies=$(sqlite3 "$db" "SELECT count(*) FROM Stats s JOIN iCookie k ON k.CookieID = s.CookieID")
[ "$cookies" = 0 ] || fail "the forwarded-for field was stored as a cookie ($cookies)"

status=0
"$job" "$work/access.log" --log-format > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 2 ] || fail "--log-format without its text: exit code $status, not 2"
grep -q "^usage: sestral-job \[--log-format TEXT\]" "$work/err" || fail "no usage for --log-format without its text"
exit 0
