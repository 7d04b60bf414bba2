# What the main job's tests share, sourced by each: a private work folder, removed at the end,
# and `fail`, which says why and shows what the job wrote on its two outputs ($work/out and
# $work/err).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; echo "--- standard output" >&2; cat "$work/out" >&2; echo "--- standard error" >&2; cat "$work/err" >&2; exit 1; }
