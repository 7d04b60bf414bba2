# What the main job's tests share, sourced by each: a private work folder, removed at the end
# (whatever modes a test left in it), the job's data folder in it ($SESTRAL_HOME), and `fail`,
# which says why and shows what the job wrote on its two outputs ($work/out and $work/err),
# control bytes written as escapes so that none reaches the terminal.
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
export SESTRAL_HOME="$work/home"
mkdir -p "$SESTRAL_HOME"

fail() { echo "FAILED: $*" >&2; echo "--- standard output" >&2; cat -v "$work/out" >&2; echo "--- standard error" >&2; cat -v "$work/err" >&2; exit 1; }
