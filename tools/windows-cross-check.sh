#!/usr/bin/env bash
# The Windows morvane.exe, run under Wine, and the Linux morvane must agree: the same random
# files, in every mode and feedback width and with each tail behaviour, encrypt to the same
# bytes, and each decrypts what the other wrote. The same mistakes get the same message and
# the same exit code. File names have spaces and letters from outside ASCII.
#   tools/windows-cross-check.sh [LINUX-MORVANE [WINDOWS-MORVANE.EXE]]
# Without WINDOWS-MORVANE.EXE it checks both Windows builds, the 64-bit one
# (build/windows/bin/morvane.exe) and the 32-bit one (build/windows32/bin/morvane.exe), and
# fails when either is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
    status=0
    for build in windows windows32; do
        echo "== $build/bin/morvane.exe"
        "$0" "${1:-$root/build/default/cli/morvane}" "$root/build/$build/bin/morvane.exe" ||
            status=1
    done
    exit $status
fi
linux=$(realpath "$1")
windows=$(realpath -m "$2")
wine_run=$root/tools/wine-run.sh
for program in "$linux" "$windows"; do
    [ -x "$program" ] || [ -f "$program" ] || { echo "$0: $program is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Both tools run in this folder with the same relative names, so their messages can match.
on_linux() { "$linux" "$@"; }
on_windows() { "$wine_run" "$windows" "$@"; }

(umask 077 && on_linux random-key --parity > "clé de test.key" && on_linux random-key > "vecteur.iv")

cases=()
for padding in default none; do
    cases+=("ecb 64 $padding" "cbc 64 $padding")
    for width in 8 16 24 32 40 48 56 64; do
        cases+=("cfb $width $padding" "ofb $width $padding")
    done
done

number=0
for case in "${cases[@]}"; do
    read -r mode width padding <<<"$case"
    number=$((number + 1))
    options=(-m "$mode" -b "$width" --key-file "clé de test.key" --iv-file "vecteur.iv")
    [ "$mode" = ecb ] && options=(-m ecb --key-file "clé de test.key")
    [ "$padding" = none ] && options+=(--padding none)
    # Sizes from empty to several buffers, some of them not whole units.
    size=$(( (RANDOM * 7 + number * 131) % 40000 ))
    [ $((number % 9)) -eq 0 ] && size=$((size % 9))
    plain="données $number ü.bin"
    head -c "$size" /dev/urandom > "$plain"
    label="$mode-$width padding $padding, $size bytes"

    on_linux encrypt "${options[@]}" -i "$plain" -o "linux $number.des" 2> linux.err || true
    on_windows encrypt "${options[@]}" -i "$plain" -o "fenêtre $number.des" 2> windows.err || true
    # What the tool tells the user (the bytes left as they were, say) reads the same.
    tr -d '\r' < windows.err | cmp -s linux.err - ||
        fail "$label: the messages differ: '$(cat linux.err)' and '$(cat windows.err)'"
    if [ ! -f "linux $number.des" ] || [ ! -f "fenêtre $number.des" ]; then
        # Padding none refuses a last partial unit in ecb and cbc on both, or on neither.
        if [ -f "linux $number.des" ] || [ -f "fenêtre $number.des" ]; then
            fail "$label: only one of the two wrote the cipher text"
        fi
        continue
    fi
    cmp -s "linux $number.des" "fenêtre $number.des" || fail "$label: the cipher texts differ"
    on_windows decrypt "${options[@]}" -i "linux $number.des" -o "retour $number.bin" 2>/dev/null ||
        fail "$label: Windows cannot decrypt what Linux wrote"
    cmp -s "$plain" "retour $number.bin" || fail "$label: Windows decrypts Linux's to other bytes"
    on_linux decrypt "${options[@]}" -i "fenêtre $number.des" -o "back $number.bin" 2>/dev/null ||
        fail "$label: Linux cannot decrypt what Windows wrote"
    cmp -s "$plain" "back $number.bin" || fail "$label: Linux decrypts Windows's to other bytes"
done
echo "compared ${#cases[@]} modes, widths and tails"

# Standard input and output carry bytes unchanged on Windows too (no line-end translation).
head -c 100000 /dev/urandom > stream.bin
printf '\n\r\n\x1a\n' >> stream.bin
on_linux encrypt -m ofb -b 8 --key-file "clé de test.key" --iv-file vecteur.iv < stream.bin > stream.linux
on_windows encrypt -m ofb -b 8 --key-file "clé de test.key" --iv-file vecteur.iv < stream.bin > stream.windows
cmp -s stream.linux stream.windows || fail "standard input to standard output: the bytes differ"

# Cipher text as base64 and as hexadecimal text reads the same, line ends and all, both ways.
for armour in --base64 --hex; do
    for mode in "cbc 64" "ofb 8"; do
        read -r name width <<<"$mode"
        options=(-m "$name" -b "$width" --key-file "clé de test.key" --iv-file vecteur.iv "$armour")
        on_linux encrypt "${options[@]}" -i stream.bin -o armour.linux
        on_windows encrypt "${options[@]}" -i stream.bin -o armour.windows
        cmp -s armour.linux armour.windows || fail "$name-$width $armour: the texts differ"
        on_windows decrypt "${options[@]}" -i armour.linux -o armour.back ||
            fail "$name-$width $armour: Windows cannot read Linux's text"
        cmp -s stream.bin armour.back || fail "$name-$width $armour: Windows reads other bytes"
    done
done
echo "compared base64 and hexadecimal text"

# The same mistakes: the same exit code and the same message.
head -c 100 /dev/urandom > "some data.bin"
# One mistake a line, its words apart with "|".
mistakes=(
    "encrypt|-k|0123|-i|some data.bin"
    "encrypt|-m|xts|--key-file|clé de test.key|-i|some data.bin"
    "encrypt|-m|cfb|-b|12|--key-file|clé de test.key|--iv-file|vecteur.iv|-i|some data.bin"
    "encrypt|--key-file|clé de test.key|--iv-file|vecteur.iv|-i|nothing here ü.bin"
    "decrypt|--key-file|clé de test.key|--iv-file|vecteur.iv|-i|some data.bin|-o|wrong.bin"
    "encrypt|--key-file|clé de test.key|--iv-file|vecteur.iv|-i|some data.bin|-o|some data.bin"
    "encrypt|--no-such-option"
    "weak-key|0101010101010101"
    "set-parity|0123456789abcdeg"
)
for mistake in "${mistakes[@]}"; do
    IFS='|' read -r -a words <<<"$mistake"
    linux_code=0
    windows_code=0
    on_linux "${words[@]}" > /dev/null 2> linux.err || linux_code=$?
    on_windows "${words[@]}" > /dev/null 2> windows.err || windows_code=$?
    [ "$linux_code" -eq "$windows_code" ] ||
        fail "'${words[*]}': exit $linux_code on Linux, $windows_code on Windows"
    tr -d '\r' < windows.err > windows.err.lf
    cmp -s linux.err windows.err.lf ||
        fail "'${words[*]}': the messages differ: '$(cat linux.err)' and '$(cat windows.err.lf)'"
    if [ -f wrong.bin ]; then
        fail "'${words[*]}': a failed run left its output behind"
    fi
done
echo "compared ${#mistakes[@]} mistakes"

if [ $failures -ne 0 ]; then
    echo "$failures differences between Windows and Linux" >&2
    exit 1
fi
echo "Windows and Linux agree"
