#!/usr/bin/env bash
# scripts/fuzz-run.sh SECONDS WORK_FOLDER
# Builds the fuzz preset and runs each fuzz program for SECONDS from its
# seed corpus (written fresh by fuzz_seeds) and the corpus it kept in
# WORK_FOLDER/<name>/corpus before. Prints, per program, the executions and
# the coverage reached. A crash, a leak, a broken invariant or a time-out
# fails the run; the input that did it is left in WORK_FOLDER/<name>/ and
# the program's log is printed. As many programs run at once as there are
# processors (FUZZ_JOBS to choose).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=$1
work=$2
programs=(head header devicemanager statuscb webrequest proxyhead playlist filterlist contentrules keyedarchive
          pagetext pagemessage channels)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
bin=$PWD/build/fuzz/tests/fuzz

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/seeds" "$work/tmp"
mkdir -p "$work/tmp"
"$bin/fuzz_seeds" "$work/seeds"

# Every sanitizer report stops the run, except the one Thrift needs (see
# the suppressions file).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/fuzz/ubsan.supp"

fuzz_one() {
    local name=$1 dir=$work/$1
    mkdir -p "$dir/corpus"
    rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir/failed"
    # The stack under test keeps its sockets in a private folder under TMPDIR.
    mkdir -p "$work/tmp/$name"
    TMPDIR=$work/tmp/$name "$bin/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "$work/seeds/$name" >"$dir/log" 2>&1 \
        || touch "$dir/failed"
}

running=0
for name in "${programs[@]}"; do
    if [ "$running" -ge "${FUZZ_JOBS:-$(nproc)}" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_one "$name" &
    running=$((running + 1))
done
wait

status=0
printf '%-14s %12s %10s %8s %8s %8s\n' program executions exec/s cov ft corpus
for name in "${programs[@]}"; do
    dir=$work/$name
    if [ -e "$dir/failed" ]; then
        status=1
        echo "== ${name}_fuzz failed; its log ends:" >&2
        tail -n 60 "$dir/log" >&2
        ls "$dir" >&2
    fi
    done_line=$(grep -E '^#[0-9]+\s+(DONE|pulse|NEW|REDUCE|INITED)' "$dir/log" | tail -n 1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$done_line")
    printf '%-14s %12s %10s %8s %8s %8s\n' "${name}_fuzz" "${execs:--}" "${rate:--}" "${cov:--}" "${ft:--}" "${corpus:--}"
done
rm -rf "$work/tmp"
exit $status
