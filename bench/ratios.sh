#!/usr/bin/env bash
# Runs morvane_bench with its cases interleaved in random order over several repetitions, so that
# a busy moment of the machine falls on both sides alike, and prints per case the median bytes
# per second of morvane and of OpenSSL, the ratio of the medians (above 1: morvane is faster)
# and the range of the ratios of the repetitions taken pair by pair. <Case>TableRound,
# <Case>Portable, <Case>Avx2 and <Case>Avx512 rows hold the engine to one path and compare
# it with OpenSSL's <Case>; <Case> is the machine's best path. Pin it to an idle core:
#   taskset -c 3 bench/ratios.sh                 REPETITIONS (default 9) repetitions
#   taskset -c 3 bench/ratios.sh --benchmark_filter='ECB|KeySchedule'
# Extra arguments go to the benchmark program.
set -euo pipefail
bench="${MORVANE_BENCH_PROGRAM:-$(dirname "$0")/../build/default/bench/morvane_bench}"
"$bench" --benchmark_format=json --benchmark_enable_random_interleaving=true \
    --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_min_time=0.1 "$@" | python3 -c '
import json, statistics, sys
runs = json.load(sys.stdin)["benchmarks"]
speeds = {}
for run in runs:
    if run.get("run_type", "iteration") != "iteration":
        continue
    case, _, engine = run["run_name"].partition("/")
    speeds.setdefault(case, {}).setdefault(engine, []).append(run["bytes_per_second"])
paths = ("TableRound", "Portable", "Avx512", "Avx2")
def peer(case):
    for path in paths:
        if case.endswith(path):
            return case[: -len(path)]
    return case
print("%-22s %13s %13s %7s %15s" % ("case", "morvane MB/s", "openssl MB/s", "ratio", "range"))
def order(case):
    path = case[len(peer(case)):]
    return (peer(case), ("", "Avx512", "Avx2", "Portable", "TableRound").index(path))
for case in sorted(speeds, key=order):
    ours, theirs = speeds[case].get("morvane"), speeds.get(peer(case), {}).get("openssl")
    if not ours or not theirs:
        continue
    pairs = [a / b for a, b in zip(ours, theirs)]
    ratio = statistics.median(ours) / statistics.median(theirs)
    print("%-22s %13.1f %13.1f %7.2f %7.2f-%-7.2f" % (case, statistics.median(ours) / 1e6,
          statistics.median(theirs) / 1e6, ratio, min(pairs), max(pairs)))
'
