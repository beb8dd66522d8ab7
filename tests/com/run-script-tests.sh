#!/usr/bin/env bash
# Morvane.Tarnwell under Wine's own script engines, in a Wine prefix of its own: registered for
# the machine with regsvr32, driven by tarnwell.vbs and tarnwell.js through cscript, its cipher
# text held to openssl enc (and, for the widths openssl has not, to the tool); registered for the
# current user alone with regsvr32 /n /i:user and used that way; and each time unregistered,
# the registry listed before and after and found as it was.
#   tests/com/run-script-tests.sh BIN-FOLDER 64|32 [PREFIX]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "$1" && pwd)
bits=$2
export MORVANE_WINEPREFIX=${3:-$bin/../wine-com-$bits}

# The loader of the suite's bitness runs regsvr32 and cscript: Debian's "wine" starts Wine's
# own programs as 32-bit ones, wine64 as 64-bit ones.
if [ "$bits" = 64 ]; then
    export MORVANE_WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
else
    export MORVANE_WINE=$(command -v wine)
fi
wine_run=$root/tools/wine-run.sh
command -v openssl >/dev/null || { echo "$0: openssl is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/tarnwell.vbs" "$here/tarnwell.js" "$work/"
# Wine sees the Unix root as drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }
dll=$(windows_path "$bin/morvane_com.dll")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

run() { "$wine_run" "$@" 2>>"$work/wine.err"; }
# What each script wrote; Wine's cscript reports no script error, so a script that stops
# early is found by its missing last line.
script() {
    local name=$1
    run cscript //nologo "$(windows_path "$work/$name")" | tr -d '\r' > "$work/$name.out" || true
    grep '^FAIL' "$work/$name.out" >&2 && fail "$name: checks failed"
    grep -qx 'end 0' "$work/$name.out" || fail "$name ended early: $(tail -n 3 "$work/$name.out")"
}

# The registry of classes, machine and user, for a before-and-after comparison. reg export
# writes both views; the 64-bit reg lists the 32-bit registrations under Wow6432Node.
listing() {
    local wine64 hive
    wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
    : > "$work/$1"
    for hive in HKLM HKCU; do
        rm -f "$work/hive.reg"
        # A fresh prefix may have no classes of the user at all: an empty listing.
        MORVANE_WINE=$wine64 run reg export "$hive\\Software\\Classes" \
            "$(windows_path "$work/hive.reg")" /y >/dev/null || true
        [ -f "$work/hive.reg" ] && iconv -f UTF-16LE -t UTF-8 "$work/hive.reg" | tr -d '\r' >> "$work/$1"
    done
    return 0
}

names='219940C8-6B78-4B86-A49A-20454B35047A|94E8B670-E7A7-4FB8-967B-EC9DA74F36BA|35D16D2C-6775-462A-8E8A-28013E5D7511|23EAE037-AE31-4BC2-B8E5-01E35E268184|Morvane\.Tarnwell'
registered_keys() { grep -E '^\[' "$work/$1" | grep -E "$names" || true; }

# A run that stopped half-way may have left a registration behind.
run regsvr32 /u /s "$dll" || true
run regsvr32 /u /s /n /i:user "$dll" || true
# Windows always has classes of the user's own; a fresh prefix has none until asked. Wine's
# script host registers its own type library at its first run: that run comes first too.
run reg add 'HKCU\Software\Classes' /f >/dev/null
echo 'WScript.Echo "ready"' > "$work/ready.vbs"
run cscript //nologo "$(windows_path "$work/ready.vbs")" >/dev/null
listing before.txt
[ -z "$(registered_keys before.txt)" ] || fail "the prefix has keys of the object before registration"

# For the machine.
run regsvr32 /s "$dll" || fail "regsvr32 $dll exited with $?"
listing machine.txt
registered=$(registered_keys machine.txt)
for key in 'HKEY_LOCAL_MACHINE\\Software\\Classes\\(Wow6432Node\\)?CLSID\\\{219940C8-6B78-4B86-A49A-20454B35047A\}\\InprocServer32\]' \
           'HKEY_LOCAL_MACHINE\\Software\\Classes\\Morvane\.Tarnwell\\CLSID\]' \
           'HKEY_LOCAL_MACHINE\\Software\\Classes\\Morvane\.Tarnwell\.1\\CLSID\]' \
           'HKEY_LOCAL_MACHINE\\Software\\Classes\\(Wow6432Node\\)?TypeLib\\\{94E8B670-E7A7-4FB8-967B-EC9DA74F36BA\}\\1\.0\\0\\win'"$bits"'\]'; do
    grep -qE "^\[$key" <<<"$registered" || fail "after regsvr32 no key matches $key"
done
grep -q 'HKEY_CURRENT_USER' <<<"$registered" && fail "regsvr32 for the machine wrote keys for the user"
script tarnwell.vbs
script tarnwell.js
run regsvr32 /u /s "$dll" || fail "regsvr32 /u exited with $?"
listing after.txt
diff -u "$work/before.txt" "$work/after.txt" >&2 || fail "regsvr32 /u left the registry changed"

# For the current user alone.
run regsvr32 /s /n /i:user "$dll" || fail "regsvr32 /n /i:user exited with $?"
listing user.txt
registered=$(registered_keys user.txt)
grep -qE '^\[HKEY_CURRENT_USER\\Software\\Classes\\(Wow6432Node\\)?CLSID\\\{219940C8-6B78-4B86-A49A-20454B35047A\}\\InprocServer32\]' <<<"$registered" ||
    fail "regsvr32 /n /i:user wrote no class for the user"
grep -q 'HKEY_LOCAL_MACHINE' <<<"$registered" && fail "regsvr32 /n /i:user wrote keys for the machine"
# Wine 8 reads classes from the machine's keys alone (HKEY_CLASSES_ROOT does not take in the
# user's), so the user's registration is checked key for key and value for value against the
# machine's, which the scripts used.
# One line a key and one a value ("key|value"), under either root, in lower case, with the
# 32-bit view's Wow6432Node left out (Windows and Wine show the type libraries in both views).
sections() {
    awk -v names="$names" -v root="$2" '
        /^\[/ { keep = ($0 ~ names && index($0, root) == 2); key = tolower($0)
                 sub(/^\[hkey_[a-z_]*\\/, "", key); sub(/wow6432node\\/, "", key)
                 if (keep) print key "|"; next }
        keep && NF { print key "|" $0 }' "$work/$1" | sort -u
}
diff -u <(sections machine.txt HKEY_LOCAL_MACHINE) <(sections user.txt HKEY_CURRENT_USER) >&2 ||
    fail "regsvr32 /n /i:user wrote other keys for the user than regsvr32 for the machine"
run regsvr32 /u /s /n /i:user "$dll" || fail "regsvr32 /u /n /i:user exited with $?"
listing after-user.txt
diff -u "$work/before.txt" "$work/after-user.txt" >&2 || fail "regsvr32 /u /n /i:user left the registry changed"

# The cipher text the scripts wrote, against openssl enc where it has the mode and against the
# tool (morvane.exe, the control's record rule with --padding none) where it has not.
key=0123456789abcdef
iv=1234567890abcdef
openssl_name() {
    case "$1-$2" in
    0-64) echo des-ecb ;; 1-64) echo des-cbc ;; 2-8) echo des-cfb8 ;; 2-64) echo des-cfb ;;
    3-64) echo des-ofb ;; *) echo "" ;;
    esac
}
mode_name() { local names=(ecb cbc cfb ofb); echo "${names[$1]}"; }
# encrypt MODE WIDTH [TOOL-OPTION...] < plain > cipher
encrypt() {
    local mode=$1 width=$2 cipher
    shift 2
    cipher=$(openssl_name "$mode" "$width")
    if [ -n "$cipher" ] && [ $# -eq 0 ]; then
        local ivs=(-iv "$iv")
        [ "$mode" = 0 ] && ivs=()
        openssl enc "-$cipher" -K "$key" "${ivs[@]}" -provider legacy -provider default
    else
        cat > "$work/plain.bin"
        run "$bin/morvane.exe" encrypt -m "$(mode_name "$mode")" -b "$width" -k "$key" -v "$iv" \
            "$@" -i "$(windows_path "$work/plain.bin")" -o "$(windows_path "$work/cipher.bin")"
        cat "$work/cipher.bin"
    fi
}
hex() { xxd -p | tr -d '\n'; }
expect() {
    local name=$1 want=$2 got
    got=$(sed -n "s/^out $name //p" "$work/$3.out")
    [ "$got" = "$want" ] || fail "$3 $name: got '$got', want '$want'"
}

plains=("" 4e6f77 4e6f772069732074 4e6f77206973207468652074696d6520666f7220616c6c2000ff7f80)
text="Now is the time for all good men to come to the aid of their party, and some more text to pass one line of base64."
for mode_width in "0 64" "1 64" "2 8" "2 16" "2 40" "2 64" "3 8" "3 24" "3 56" "3 64"; do
    read -r mode width <<<"$mode_width"
    for i in "${!plains[@]}"; do
        want=$(xxd -r -p <<<"${plains[$i]}" | encrypt "$mode" "$width" | hex)
        expect "hex-$mode-$width-$i" "$want" tarnwell.vbs
    done
    if [ -n "$(openssl_name "$mode" "$width")" ]; then
        want=$(printf '%s' "$text" | encrypt "$mode" "$width" | openssl base64 | tr '\n' '|')
    else
        want=$(printf '%s' "$text" | encrypt "$mode" "$width" | base64 -w 64 | tr '\n' '|')
    fi
    expect "base64-$mode-$width" "$want" tarnwell.vbs
done

plain=4e6f77206973207468652074696d6520666f7220616c6c2000ff7f80010203040506070809fefdfcfbfaf9f8f7f6f5f4
for case in "0 64 16" "1 64 24" "2 8 5" "2 64 16" "3 8 48" "3 64 8" "0 64 10" "1 64 12" "2 24 10" "3 16 7"; do
    read -r mode width size <<<"$case"
    unit=$((mode < 2 ? 8 : width / 8))
    if [ $((size % unit)) -eq 0 ] && [ -n "$(openssl_name "$mode" "$width")" ]; then
        want=$(xxd -r -p <<<"$plain" | openssl enc "-$(openssl_name "$mode" "$width")" -K "$key" \
                   $([ "$mode" = 0 ] || echo -iv "$iv") -nopad -provider legacy -provider default | hex)
    else
        want=$(xxd -r -p <<<"$plain" | encrypt "$mode" "$width" --padding none --buffer-size "$size" | hex)
    fi
    expect "buffer-$mode-$width-$size" "$want" tarnwell.js
done
want=$(xxd -r -p <<<"$plain" | openssl enc -des-cbc -K "$key" -iv "$iv" -nopad -provider legacy -provider default | hex)
expect chained "$want" tarnwell.js
# CBC for two blocks, then CFB-8 from the chain the CBC left: its last cipher block.
second_block=${want:16:16}
want=$(xxd -r -p <<<"${plain:32:16}" | openssl enc -des-cfb8 -K "$key" -iv "$second_block" -provider legacy -provider default | hex)
expect carried "$want" tarnwell.js
want=$(xxd -r -p <<<4e6f772069732074 | openssl enc -des-cbc -K "$key" -iv "$iv" -provider legacy -provider default | hex)
expect hex-1-64-2 "$want" tarnwell.js

if [ "$failures" -ne 0 ]; then
    echo "$failures failures; what Wine said:" >&2
    grep -v -e nodrv -e systray -e 'explorer process' "$work/wine.err" | tail -n 20 >&2 || true
    exit 1
fi
echo "Morvane.Tarnwell ($bits-bit): VBScript and JScript checks passed, registration left no key"
