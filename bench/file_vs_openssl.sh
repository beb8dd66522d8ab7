#!/usr/bin/env bash
# The tool against `openssl enc` on one large file, in ecb, cbc, cfb-8, cfb-64 and ofb-64, both
# directions: each pair of commands runs in turn, ours and theirs alternating, RUNS times, so a
# busy moment falls on both alike. Each time both must write the same bytes. Prints per case the
# median seconds of each, the median of the per-round time ratios (morvane / openssl: below 1
# means morvane is faster) with their range, and the peak resident memory of each. ecb and cbc
# use pkcs7 padding, cfb and ofb the stream rule (a last partial unit as openssl writes it).
#
# openssl enc -des-cfb (cfb-64) walks its 64-bit register a byte at a time, so its cfb-64 is much
# slower than its cbc; its -des-cfb8 runs the cipher once per byte, as cfb-8 must.
#
#   bench/file_vs_openssl.sh [MiB] [CASE...]   default 128 MiB and every case; a case is e.g.
#                                              cbc-encrypt or cfb8-decrypt. MORVANE_TOOL picks
#                                              the binary, RUNS (default 5) the rounds, TMPDIR
#                                              the folder for the files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=${MORVANE_TOOL:-$root/build/default/cli/morvane}
mebibytes=${1:-128}
shift || true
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
chmod 600 "$work/key" "$work/iv"
echo "making a $mebibytes MiB file in $work" >&2
# Not a whole number of blocks, so that every case ends on a padded or partial unit.
head -c "$(((mebibytes << 20) + 5))" /dev/urandom >"$work/plain"

seconds_of() {
    local start end
    start=$(date +%s.%N)
    sh -c "$1" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

# The peak resident memory of one run, in MiB.
resident_of() {
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
}

# compare NAME OURS THEIRS OUR_OUTPUT THEIR_OUTPUT
compare() {
    local ours=() theirs=() round
    sh -c "$2" >/dev/null && sh -c "$3" >/dev/null  # warm the page cache
    for round in $(seq "$runs"); do
        ours+=("$(seconds_of "$2")")
        theirs+=("$(seconds_of "$3")")
        if ! cmp -s "$4" "$5"; then
            echo "$1: the two outputs differ: the comparison means nothing" >&2
            exit 1
        fi
    done
    python3 - "$1" "$mebibytes" "$(resident_of "$2")" "$(resident_of "$3")" \
        "${ours[*]}" "${theirs[*]}" <<'EOF'
import statistics, sys
name, size, ours_rss, theirs_rss = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ours = [float(x) for x in sys.argv[5].split()]
theirs = [float(x) for x in sys.argv[6].split()]
ratios = [a / b for a, b in zip(ours, theirs)]
print("%-14s morvane %7.3f s %6s MiB | openssl %7.3f s %6s MiB | ratio %.3f (%.3f-%.3f)" % (
    name, statistics.median(ours), ours_rss, statistics.median(theirs), theirs_rss,
    statistics.median(ratios), min(ratios), max(ratios)))
EOF
}

# NAME: the tool's options and openssl's cipher name.
declare -A tool_mode=([ecb]="-m ecb" [cbc]="-m cbc" [cfb8]="-m cfb -b 8" [cfb64]="-m cfb -b 64"
                      [ofb64]="-m ofb -b 64")
declare -A openssl_cipher=([ecb]=-des-ecb [cbc]=-des-cbc [cfb8]=-des-cfb8 [cfb64]=-des-cfb
                           [ofb64]=-des-ofb)
cases=("$@")
[ ${#cases[@]} -gt 0 ] || for mode in ecb cbc cfb8 cfb64 ofb64; do
    cases+=("$mode-encrypt" "$mode-decrypt")
done

echo "$mebibytes MiB, $runs rounds each, medians; ratio = morvane / openssl time"
for name in "${cases[@]}"; do
    mode=${name%-*}
    direction=${name#*-}
    [ -n "${tool_mode[$mode]:-}" ] || { echo "no case $name" >&2; exit 1; }
    options="${tool_mode[$mode]} --key-file $work/key --no-progress"
    theirs_options="${openssl_cipher[$mode]} -K $key ${openssl_des[*]}"
    # ecb takes no vector (and the tool warns when one is given).
    if [ "$mode" != ecb ]; then
        options+=" --iv-file $work/iv"
        theirs_options+=" -iv $iv"
    fi
    if [ "$direction" = encrypt ]; then
        compare "$name" "$tool encrypt $options -i $work/plain -o $work/ours.out" \
            "openssl enc $theirs_options -in $work/plain -out $work/theirs.out" \
            "$work/ours.out" "$work/theirs.out"
    else
        openssl enc $theirs_options -in "$work/plain" -out "$work/cipher"
        compare "$name" "$tool decrypt $options -i $work/cipher -o $work/ours.out" \
            "openssl enc -d $theirs_options -in $work/cipher -out $work/theirs.out" \
            "$work/ours.out" "$work/theirs.out"
    fi
done
