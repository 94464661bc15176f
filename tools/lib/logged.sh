# Sourced by the build scripts, not run.
# logged TAG LOG WHAT COMMAND...: says "   TAG: WHAT (log: LOG)" on stderr and runs COMMAND in a
# subshell with all its output in LOG. If it fails, shows the log's last 30 lines and where the
# whole log is, and exits 1. The TAG "==" marks a stage of tools/test.sh, said as "== WHAT (log: LOG)".
logged() {
    local tag=$1 log=$2 what=$3 said failed
    shift 3
    said="   $tag: $what" failed="$tag: $what failed"
    [ "$tag" != "==" ] || said="== $what" failed="failed: $what"
    echo "$said (log: $log)" >&2
    if ! ( "$@" ) >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "$failed: see $log" >&2
        exit 1
    fi
}
