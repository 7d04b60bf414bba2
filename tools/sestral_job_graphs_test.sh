#!/usr/bin/env bash
# The main job as a user whose report page lies in a web folder that only root may write (the
# page is the user's own): the page is written there, without pictures, since its graphs
# cannot be saved beside it, and the job says so on standard error and exits with 3. The job
# runs as nobody, so the test needs root; elsewhere it is skipped (exit code 77). Nobody may not
# enter the folder the build lies in (a checkout in a private home folder), so the programs,
# their libraries and the shipped data are laid out in the test's own folder, as installed.
#
#   sestral_job_graphs_test.sh SESTRAL_JOB SESTRAL_LOGGEN VORREL LIBRARY...
set -euo pipefail
job=$1 loggen=$2 designer=$3
libraries=("${@:4}")
user=65534
source "$(dirname "$0")/job_test_support.sh"

if [ "$(id -u)" != 0 ] || ! setpriv --reuid=$user --regid=$user --clear-groups true 2>/dev/null; then
  echo "this test may not run the job as another user here"
  exit 77
fi

chmod 0755 "$work"
web="$work/web"
page="$web/FullReport.htm"
home="$work/home"
mkdir -m 0755 "$web"
mkdir -p "$home"
echo "old page" > "$page"
chown "$user:$user" "$page" "$home"

# The job and the designer side by side, the engine's libraries in lib/, as installed; the
# shipped data with the Full Report's page named in the web folder.
mkdir -p "$work/bin" "$work/lib"
cp "$job" "$designer" "$work/bin/"
cp "${libraries[@]}" "$work/lib/"
cp -r "$SESTRAL_SHARE" "$work/share"
chmod -R a+rX "$work/bin" "$work/lib" "$work/share"
sqlite3 "$work/share/ZVRPT20S.MDB" "UPDATE _sysReports SET OutputHTMLFile = '$page' WHERE Name = 'Full Report'"
as_user=(setpriv --reuid=$user --regid=$user --clear-groups env HOME="$home" LD_LIBRARY_PATH="$work/lib")
# A temporary folder below one that nobody may enter ($TMPDIR) is the one place left out of reach.
if ! "${as_user[@]}" test -x "$work/bin/sestral-job"; then
  echo "nobody cannot reach the test's folder $work"
  exit 77
fi

"$loggen" --lines 300 --days 2 --start 2026-03-01 --out "$work/access.log" >/dev/null
chmod 0644 "$work/access.log"

status=0
"${as_user[@]}" SESTRAL_HOME="$home" SESTRAL_SHARE="$work/share" "$work/bin/sestral-job" "$work/access.log" \
  > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 3 ] || fail "exit code $status, not 3"
grep -q "[0-9]* graphs of the report could not be saved in the folder $web/: Permission denied\." "$work/err" ||
  fail "standard error does not name the folder the graphs could not be saved in"
grep -q "</HTML>" "$page" || fail "the page was not written"
grep -qi "<IMG" "$page" && fail "the page shows pictures that were not saved"
[ "$(stat -c %u "$page")" = $user ] || fail "the page is no longer the user's"
[ -z "$(find "$web" -iname '*.gif')" ] || fail "pictures were saved in the web folder"
exit 0
