# Sourced by the scripts that build something once per machine, not run.
# Each such build lives in a cache that every clone on this machine shares (CHARGE_CACHE_DIR,
# default ~/.cache/charge), in a folder named by a key of what it is built from.
#
# cache_dir: prints the cache's folder, made if missing.
# build_once TAG DIR MINUTES BUILD...: one build of DIR at a time (a second clone waits for the
#   first, then reuses it). Says on stderr which of two things happens: "TAG: reused from the
#   cache (KEY)" when DIR is built, else "TAG: building, about MINUTES minutes, once per machine",
#   then runs BUILD, which must leave DIR complete, and marks DIR built.
cache_dir() {
    local dir=${CHARGE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/charge}
    mkdir -p "$dir"
    echo "$dir"
}

build_once() {
    local tag=$1 dir=$2 minutes=$3 start=$SECONDS
    shift 3
    exec 9>"$dir.lock"
    flock 9
    if [ -f "$dir/.built" ]; then
        echo "   $tag: reused from the cache ($(basename "$dir"))" >&2
        return 0
    fi
    echo "   $tag: building, about $minutes minutes, once per machine (into $dir)" >&2
    "$@"
    touch "$dir/.built"
    echo "   $tag: built in $((SECONDS - start)) s" >&2
}
