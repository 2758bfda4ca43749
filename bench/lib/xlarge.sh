# The start the benchmarks on the xlarge demo scale share (bench/screens_xlarge,
# bench/order_lines_refresh_5000, bench/dealers_concurrent), sourced by their run.sh with `here`
# set to the benchmark's folder. The cluster is kept between runs (demo/schema/xlarge-cluster
# start builds it once; JOV_XLARGE_DIR, else build-bench/xlarge).
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
xl=$root/demo/schema/xlarge-cluster
dir=${JOV_XLARGE_DIR:-$root/build-bench/xlarge}

# xlarge_start BENCH PROGRAM [LABEL]: ends the benchmark when PROGRAM is not built; starts the
# cluster, stopped again at exit, and exports its libpq environment. Without a built cluster the
# benchmark says so under LABEL (BENCH unless given) and ends, skipped.
xlarge_start() {
    [ -x "$2" ] || { echo "bench/$1: $2 is not built" >&2; exit 1; }
    if [ ! -f "$dir/built" ]; then
        echo "${3:-$1}: skipped: the xlarge cluster is not built (demo/schema/xlarge-cluster start builds it once, about 15 minutes on 2 cores)"
        exit 0
    fi
    "$xl" start "$dir" >/dev/null
    trap xlarge_stop EXIT
    eval "$("$xl" env "$dir")"
}

xlarge_stop() {
    "$xl" stop "$dir"
}
