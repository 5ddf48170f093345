#!/usr/bin/env bash
# `make test` as a small, busy machine runs it: RUNS times in a row (10
# unless given), pinned to two cores with two CPU hogs on each, while other
# programs start and stop X servers of their own beside it (one of them, as
# root, in a /tmp of its own, so that only their abstract sockets meet ours).
#
#   tools/loaded-test.sh [RUNS]      logs in build/loaded/
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
cores=${CORES:-0,1}
logs=build/loaded
mkdir -p "$logs"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

for core in ${cores//,/ }; do
    for _ in 1 2; do
        taskset -c "$core" sh -c 'while :; do :; done' &
        pids+=($!)
    done
done
churn='while :; do Xvfb -displayfd 3 -nolisten tcp 3>/dev/null 2>/dev/null & p=$!; sleep 0.7; kill $p; wait $p; done'
taskset -c "$cores" bash -c "$churn" &
pids+=($!)
if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null; then
    taskset -c "$cores" unshare -m bash -c "mount -t tmpfs tmpfs /tmp && $churn" &
    pids+=($!)
fi

failed=0
for run in $(seq "$runs"); do
    start=$SECONDS
    if taskset -c "$cores" make test >"$logs/run-$run.log" 2>&1; then
        result=passed
    else
        result=FAILED
        failed=$((failed + 1))
    fi
    echo "run $run: $result in $((SECONDS - start)) s ($logs/run-$run.log)"
done
echo "$((runs - failed)) of $runs runs passed"
((failed == 0))
