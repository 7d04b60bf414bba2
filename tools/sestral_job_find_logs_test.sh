#!/usr/bin/env bash
# The main job with --find-logs: the logs that the web servers' configuration under a root
# names (Debian's defaults with two sites added) are said, escaped, with the targets passed
# over and a configuration file it may not read, then loaded in one update; the unreadable
# file makes it end with a warning (3). A root without the servers' configuration finds
# nothing to load (1); logs or a format given beside --find-logs, and a root without it, are
# usage errors (2).
#
#   sestral_job_find_logs_test.sh SESTRAL_JOB SESTRAL_LOGGEN TESTDATA
set -euo pipefail
job=$1 loggen=$2 testdata=$3
source "$(dirname "$0")/job_test_support.sh"
root="$work/machine"
mkdir -p "$root"
cp -a "$testdata/debian12/." "$testdata/two-sites/." "$root/"

mkdir -p "$root/var/log/apache2" "$root/var/log/nginx" "$root/srv/www/logs"
"$loggen" --lines 300 --days 3 --start 2026-03-01 --out "$root/var/log/apache2/access.log" >/dev/null
"$loggen" --lines 100 --days 1 --start 2026-03-04 --out "$root/var/log/nginx/access.log" >/dev/null
# The blog's own format: combined with the time taken (%D) at the end.
"$loggen" --lines 50 --days 1 --start 2026-03-05 --out "$work/blog.log" >/dev/null
sed 's/$/ 1520/' "$work/blog.log" > "$root/srv/www/logs/blog-access.log"
lines=$(cat "$root/var/log/apache2/access.log" "$root/var/log/nginx/access.log" "$work/blog.log" | wc -l)

cat > "$root/etc/apache2/conf-enabled/more.conf" <<CONF
CustomLog "|/usr/bin/rotatelogs \${APACHE_LOG_DIR}/rotated.%Y-%m-%d 86400" combined
CustomLog "\${APACHE_LOG_DIR}/odd$(printf '\e')[31m.log" combined
CONF
chmod 0 "$root/etc/nginx/sites-available/default"

status=0
"${as_user[@]}" "$job" --find-logs --config-root "$root" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 3 ] || fail "exit code $status, not 3"
grep -qF "Looking for the logs of the web servers installed under $root ..." "$work/out" || fail "no search said"
grep -qF "  Apache: $root/var/log/apache2/access.log*, layout combined, named in $root/etc/apache2/sites-enabled/000-default.conf line 21" "$work/out" ||
  fail "Debian's default site's log is not said with where"
grep -qF "  Apache: $root/srv/www/logs/blog-access.log*, format \"%h %l %u %t \"%r\" %>s %O" "$work/out" ||
  fail "the blog's log is not said with its format"
grep -qF "  Apache: $root/var/log/apache2/odd\\x1b[31m.log*, layout combined" "$work/out" || fail "a name is not escaped"
grep -qF "  Apache: not read: |/usr/bin/rotatelogs /var/log/apache2/rotated.%Y-%m-%d 86400 in $root/etc/apache2/conf-enabled/more.conf line 1: it is written through a program, not to a file" "$work/out" ||
  fail "the pipe is not said"
grep -qF "  nginx: $root/etc/nginx/sites-enabled/default could not be read: Permission denied" "$work/out" ||
  fail "the unreadable configuration file is not said"
grep -q "^  Lines: *$lines lines read: $lines stored," "$work/out" || fail "not every line of the logs found stored ($lines)"
grep -qF "  Log:           $root/srv/www/logs/blog-access.log*" "$work/out" || fail "the summary does not name the logs"
grep -qF "$root/etc/nginx/sites-enabled/default: nginx's configuration could not be read: Permission denied" "$work/err" ||
  fail "the warning does not name the unreadable configuration file"

status=0
"$job" --find-logs --config-root "$work/home" > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 1 ] || fail "nothing found: exit code $status, not 1"
grep -qF "sestral-job: no web server's configuration under $work/home names a log to read" "$work/err" ||
  fail "nothing found is not said"

for args in "--find-logs $work/blog.log" "--find-logs --log-format %h" "--config-root $root $work/blog.log"; do
  status=0
  # shellcheck disable=SC2086
  "$job" $args > "$work/out" 2> "$work/err" || status=$?
  [ "$status" = 2 ] || fail "$args: exit code $status, not 2"
done
exit 0
