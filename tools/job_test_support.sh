# What the main job's tests share, sourced by each: a private work folder, removed at the end
# (whatever modes a test left in it), the job's data folder in it ($SESTRAL_HOME), and `fail`,
# which says why and shows what the job wrote on its two outputs ($work/out and $work/err),
# control bytes written as escapes so that none reaches the terminal; and `as_user`, the
# command prefix that runs the job as a user would, for the files it may not read.
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
export SESTRAL_HOME="$work/home"
mkdir -p "$SESTRAL_HOME"

fail() { echo "FAILED: $*" >&2; echo "--- standard output" >&2; cat -v "$work/out" >&2; echo "--- standard error" >&2; cat -v "$work/err" >&2; exit 1; }

# Root reads every file whatever its mode: without these two capabilities it reads as a user.
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --inh-caps=-dac_override,-dac_read_search
  --bounding-set=-dac_override,-dac_read_search)
