#!/usr/bin/env bash
# Many files in one run: the tool with -j 4 against itself with -j 1, and against
# `xargs -P 4 openssl enc`, one openssl process a file, four at a time. The files are 64 of
# 16 MiB (FILES and MIB change it), in cbc, encrypting (its chain is serial, so each file is
# the cipher's work alone) and decrypting. hyperfine runs the commands, alternating, RUNS
# times after a warm-up; each command's outputs are checked against openssl's first. Prints
# hyperfine's table and the throughput ratios of the medians.
#
#   taskset -c 4-7 bench/many_files.sh     four cores that nothing else uses; MORVANE_TOOL picks
#                                          the binary, TMPDIR the folder (a tmpfs keeps the
#                                          disk out of the comparison: /dev/shm by default)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=${MORVANE_TOOL:-$root/build/default/cli/morvane}
files=${FILES:-64}
mebibytes=${MIB:-16}
runs=${RUNS:-5}

[ -x "$tool" ] || { echo "no tool at $tool: build it first (cmake --build --preset default)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

openssl_des=(-provider legacy -provider default)
if ! openssl enc -des-cbc -K 0123456789abcdef -iv 0 "${openssl_des[@]}" </dev/null >/dev/null 2>&1; then
    openssl_des=()
    openssl enc -des-cbc -K 0123456789abcdef -iv 0 </dev/null >/dev/null 2>&1 ||
        { echo "this openssl enc offers no DES: nothing to compare with" >&2; exit 1; }
fi

work=$(mktemp -d "${TMPDIR:-/dev/shm}/morvane-many-XXXXXX")
trap 'rm -rf "$work"' EXIT
key=3b3898371520f75e
iv=922fb510c71f436e
printf '%s\n' "$key" >"$work/key"
printf '%s\n' "$iv" >"$work/iv"
chmod 600 "$work/key" "$work/iv"
mkdir "$work/plain" "$work/cipher" "$work/ours" "$work/theirs"
echo "making $files files of $mebibytes MiB in $work" >&2
for index in $(seq -w "$files"); do
    head -c "$((mebibytes << 20))" /dev/urandom >"$work/plain/f$index"
    openssl enc -des-cbc -K "$key" -iv "$iv" "${openssl_des[@]}" -in "$work/plain/f$index" \
        -out "$work/cipher/f$index"
done

cores=$(nproc)
echo "$files files of $mebibytes MiB on $cores cores (taskset limits them), $runs runs each" >&2
options="--key-file $work/key --iv-file $work/iv --no-progress"
openssl_options="-des-cbc -K $key -iv $iv ${openssl_des[*]}"

# compare NAME DIRECTION FROM EXPECTED
compare() {
    local name=$1 direction=$2 from=$3 expected=$4 d=""
    [ "$direction" = decrypt ] && d=-d
    local ours="$tool $direction $options --out-dir $work/ours"
    local theirs="cd $from && ls | xargs -P 4 -I{} openssl enc $d $openssl_options -in {} -out $work/theirs/{}"
    # Each command's outputs are openssl's own before it is timed.
    for jobs in 1 4; do
        rm -f "$work"/ours/*
        $ours -j "$jobs" "$from"/* 2>/dev/null
        diff -rq "$work/ours" "$expected" >/dev/null || { echo "$name: -j $jobs wrote other bytes" >&2; exit 1; }
    done
    sh -c "$theirs"
    diff -rq "$work/theirs" "$expected" >/dev/null || { echo "$name: openssl wrote other bytes" >&2; exit 1; }
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/$name.json" \
        -n "morvane -j 1" "$ours -j 1 $from/*" \
        -n "morvane -j 4" "$ours -j 4 $from/*" \
        -n "xargs -P 4 openssl enc" "$theirs"
    python3 - "$name" "$work/$name.json" "$((files * mebibytes))" <<'EOF'
import json, sys
name, path, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
medians = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
one, four, theirs = medians["morvane -j 1"], medians["morvane -j 4"], medians["xargs -P 4 openssl enc"]
print("%s: -j 1 %.0f MiB/s, -j 4 %.0f MiB/s, xargs -P 4 openssl %.0f MiB/s; -j 4 over -j 1 %.2f, "
      "-j 4 over openssl %.2f" % (name, mib / one, mib / four, mib / theirs, one / four, theirs / four))
EOF
}

compare cbc-encrypt encrypt "$work/plain" "$work/cipher"
compare cbc-decrypt decrypt "$work/cipher" "$work/plain"
