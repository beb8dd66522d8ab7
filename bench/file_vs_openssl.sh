#!/usr/bin/env bash
# Encrypts one large file in cbc with pkcs7 padding with morvane and with `openssl enc -des-cbc`,
# side by side, checks that both wrote the same bytes, and prints the ratio of their times
# (morvane / openssl: below 1 means morvane is faster).
#
#   bench/file_vs_openssl.sh [MiB]        default 256; MORVANE_TOOL picks the binary,
#                                          TMPDIR the folder for the files
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=${MORVANE_TOOL:-$root/build/default/cli/morvane}
mebibytes=${1:-256}
runs=${RUNS:-5}

[ -x "$tool" ] || { echo "no tool at $tool: build it first (cmake --build --preset default)" >&2; exit 1; }

openssl_des=(-provider legacy -provider default)
if ! openssl enc -des-cbc -K 0123456789abcdef -iv 0 "${openssl_des[@]}" </dev/null >/dev/null 2>&1; then
    openssl_des=()
    openssl enc -des-cbc -K 0123456789abcdef -iv 0 </dev/null >/dev/null 2>&1 ||
        { echo "this openssl enc offers no DES: nothing to compare with" >&2; exit 1; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fixed key and vector in files, as a user would keep them (openssl takes them as text).
key=3b3898371520f75e
iv=922fb510c71f436e
printf '%s\n' "$key" >"$work/key"
printf '%s\n' "$iv" >"$work/iv"
echo "making a $mebibytes MiB file in $work" >&2
head -c "$((mebibytes << 20))" /dev/urandom >"$work/plain"

ours="$tool encrypt -m cbc --padding pkcs7 --key-file $work/key --iv-file $work/iv --no-progress -i $work/plain -o $work/ours.des"
theirs="openssl enc -des-cbc -K $key -iv $iv ${openssl_des[*]} -in $work/plain -out $work/theirs.des"

if command -v hyperfine >/dev/null && command -v jq >/dev/null; then
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
        --command-name morvane "$ours" --command-name "openssl enc" "$theirs" >&2
    ours_seconds=$(jq '.results[0].mean' "$work/times.json")
    theirs_seconds=$(jq '.results[1].mean' "$work/times.json")
else
    # Without hyperfine: the best of a few runs of each, timed by /usr/bin/time.
    best() {
        local best_time="" run elapsed
        for run in $(seq "$runs"); do
            elapsed=$( { /usr/bin/time -f %e sh -c "$1" >/dev/null; } 2>&1 | tail -n 1)
            if [ -z "$best_time" ] || awk "BEGIN { exit !($elapsed < $best_time) }"; then
                best_time=$elapsed
            fi
        done
        echo "$best_time"
    }
    ours_seconds=$(best "$ours")
    theirs_seconds=$(best "$theirs")
fi

if ! cmp -s "$work/ours.des" "$work/theirs.des"; then
    echo "the two outputs differ: the comparison means nothing" >&2
    exit 1
fi

awk -v ours="$ours_seconds" -v theirs="$theirs_seconds" -v size="$mebibytes" 'BEGIN {
    printf "file: %d MiB, cbc with pkcs7 padding, identical output\n", size
    printf "morvane      %7.3f s  %7.1f MiB/s\n", ours, size / ours
    printf "openssl enc  %7.3f s  %7.1f MiB/s\n", theirs, size / theirs
    printf "ratio morvane / openssl: %.3f\n", ours / theirs
}'
