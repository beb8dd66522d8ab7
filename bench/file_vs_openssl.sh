#!/usr/bin/env bash
# Encrypts one large file in cbc with pkcs7 padding with morvane and with `openssl enc -des-cbc`,
# side by side, then decrypts it with both, checks each time that both wrote the same bytes, and
# prints the ratio of their times (morvane / openssl: below 1 means morvane is faster) and the
# peak resident memory of each.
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

# time NAME COMMAND: the mean seconds of COMMAND's runs (hyperfine), or the best of a few
# (/usr/bin/time) without hyperfine.
time_of() {
    if command -v hyperfine >/dev/null && command -v jq >/dev/null; then
        hyperfine --warmup 1 --runs "$runs" --export-json "$work/$1.json" --command-name "$1" "$2" >&2
        jq '.results[0].mean' "$work/$1.json"
    else
        local best_time="" run elapsed
        for run in $(seq "$runs"); do
            elapsed=$( { /usr/bin/time -f %e sh -c "$2" >/dev/null; } 2>&1 | tail -n 1)
            if [ -z "$best_time" ] || awk "BEGIN { exit !($elapsed < $best_time) }"; then
                best_time=$elapsed
            fi
        done
        echo "$best_time"
    fi
}

# The peak resident memory of one run, in MiB.
resident_of() {
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
}

# compare DIRECTION OURS THEIRS OUR_OUTPUT THEIR_OUTPUT
compare() {
    local ours_seconds theirs_seconds ours_resident theirs_resident
    ours_seconds=$(time_of "morvane-$1" "$2")
    theirs_seconds=$(time_of "openssl-$1" "$3")
    if ! cmp -s "$4" "$5"; then
        echo "the two ${1}ion outputs differ: the comparison means nothing" >&2
        exit 1
    fi
    ours_resident=$(resident_of "$2")
    theirs_resident=$(resident_of "$3")
    awk -v what="$1" -v ours="$ours_seconds" -v theirs="$theirs_seconds" -v size="$mebibytes" \
        -v ours_rss="$ours_resident" -v theirs_rss="$theirs_resident" 'BEGIN {
        printf "%s: %d MiB, cbc with pkcs7 padding, identical output\n", what, size
        printf "  morvane      %7.3f s  %7.1f MiB/s  %6.1f MiB resident\n", ours, size / ours, ours_rss
        printf "  openssl enc  %7.3f s  %7.1f MiB/s  %6.1f MiB resident\n", theirs, size / theirs, theirs_rss
        printf "  ratio morvane / openssl: %.3f\n", ours / theirs
    }'
}

options="-m cbc --padding pkcs7 --key-file $work/key --iv-file $work/iv --no-progress"
compare encrypt "$tool encrypt $options -i $work/plain -o $work/ours.des" \
    "openssl enc -des-cbc -K $key -iv $iv ${openssl_des[*]} -in $work/plain -out $work/theirs.des" \
    "$work/ours.des" "$work/theirs.des"
compare decrypt "$tool decrypt $options -i $work/theirs.des -o $work/ours.plain" \
    "openssl enc -d -des-cbc -K $key -iv $iv ${openssl_des[*]} -in $work/theirs.des -out $work/theirs.plain" \
    "$work/ours.plain" "$work/theirs.plain"
