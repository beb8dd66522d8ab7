#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time on a copy of its seed corpus.
# Exits non-zero on any finding (crash, sanitizer report, leak, timeout, broken invariant); the
# input that found it is kept in the work directory named in the message. Nothing in the tree
# changes. FUZZ_SECONDS sets the time per target (60 by default), FUZZ_JOBS how many run at
# once (as many as the machine has cores by default).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${FUZZ_SECONDS:-60}"
targets=(key_text_fuzz host_ops_fuzz cli_fuzz text_armour_fuzz api_fuzz api_differential_fuzz)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$(mktemp -d -t morvane-fuzz.XXXXXX)"
# Each target runs on one core; as many run at once as the machine has cores.
jobs="${FUZZ_JOBS:-$(nproc)}"

# Runs one target; its result is the file "status" beside its log.
run_target() {
    local target=$1
    local binary="build/fuzz/tests/fuzz/${target}"
    local corpus="${work}/${target}/corpus"
    local artifacts="${work}/${target}/findings/"
    local log="${work}/${target}/log"
    mkdir -p "$corpus" "$artifacts"
    if [ ! -x "$binary" ]; then
        echo "not built" >"$log"
        echo 127 >"${work}/${target}/status"
        return
    fi
    cp -R "tests/fuzz/corpus/${target}/." "$corpus/"
    local status=0
    # The targets' own output is closed; findings come through the sanitizers' report channel.
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -close_fd_mask=3 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1 || status=$?
    echo "$status" >"${work}/${target}/status"
}

for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    echo "== ${target}: ${seconds} s"
    run_target "$target" &
done
wait

failed=()
summary=()
for target in "${targets[@]}"; do
    log="${work}/${target}/log"
    artifacts="${work}/${target}/findings/"
    status="$(cat "${work}/${target}/status" 2>/dev/null || echo "?")"
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)"
    summary+=("${target}: ${executions:-?} executions, ${coverage:-no coverage line}, exit ${status}")
    if [ "$status" != 0 ] || [ -n "$(ls -A "$artifacts" 2>/dev/null)" ]; then
        failed+=("$target")
        echo "== ${target}:" >&2
        tail -n 60 "$log" >&2
    fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
    echo "findings in: ${failed[*]} (inputs and logs kept in ${work})" >&2
    exit 1
fi
rm -rf "$work"
