#!/usr/bin/env bash
# Runs morvane_bench and prints, per case, morvane's and OpenSSL's bytes per second and their
# ratio (above 1: morvane is faster); <Case>Portable rows compare the portable path (AVX2
# batches off) with OpenSSL's <Case>. Extra arguments go to the benchmark program, e.g.
#   taskset -c 3 bench/ratios.sh --benchmark_repetitions=5
set -euo pipefail
bench="${MORVANE_BENCH_PROGRAM:-$(dirname "$0")/../build/default/bench/morvane_bench}"
"$bench" --benchmark_format=json "$@" | python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
# With repetitions take the median, otherwise the single run.
pick = [r for r in runs if r.get("aggregate_name") == "median"] or \
       [r for r in runs if r.get("run_type", "iteration") == "iteration"]
speed = {}
for run in pick:
    case, _, engine = run["run_name"].partition("/")
    speed.setdefault(case, {})[engine] = run["bytes_per_second"]
print("%-20s %13s %13s %7s" % ("case", "morvane MB/s", "openssl MB/s", "ratio"))
for case, engines in speed.items():
    peer = case[:-len("Portable")] if case.endswith("Portable") else case
    ours, theirs = engines.get("morvane"), speed.get(peer, {}).get("openssl")
    if ours and theirs:
        print(f"{case:<20} {ours / 1e6:13.1f} {theirs / 1e6:13.1f} {ours / theirs:7.2f}")
'
