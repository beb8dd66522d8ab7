#!/usr/bin/env bash
# The Windows folder as a user gets it: `cmake --install` of a Windows build into a folder whose
# name has spaces, an accent and letters outside every Western ANSI code page, then, from another folder, under Wine: the installed tool's
# demo, a file written as a Visual Basic program with BufferSize 100 in CBC wrote it, the C
# example built against the folder alone (its header and import library) reading it back, and
# morvane.dll called by plain name as VBA and .NET call it, its control library chosen by the
# folder's UTF-16 name and a stream writing what openssl enc writes. No file in the folder may need a
# DLL from MinGW.
#
#     tools/windows-folder-test.sh BUILD-FOLDER C-COMPILER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
compiler=$2
wine_run=$root/tools/wine-run.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "Windows folder test FAILED: $*" >&2
    exit 1
}

folder="$scratch/Morvane für Windows Морване"
cmake --install "$build" --prefix "$folder" >/dev/null
for file in morvane.exe morvane.dll libmorvane.dll.a morvane.vbx morvane_standin.dll \
    morvane_com.dll Morvane.Tarnwell.manifest morvane.hlp include/morvane/cipher.h bindings/Morvane.bas bindings/Morvane.cs \
    examples/ToOpenssl.bas examples/ToOpenssl.cs python/morvane/__init__.py; do
    [ -e "$folder/$file" ] || fail "$file is not in the folder"
done

# Only the system's own DLLs and the folder's.
objdump=${compiler%gcc*}objdump
[[ $compiler == *gcc* ]] || objdump=objdump
system_dlls="kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|bcrypt.dll|msvcrt.dll|ole32.dll|oleaut32.dll|ws2_32.dll|api-ms-win-[a-z0-9-]+.dll"
for module in "$folder"/*.exe "$folder"/*.dll "$folder"/morvane.vbx; do
    while read -r needed; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$needed")
        if [[ ! $lower =~ ^($system_dlls)$ ]] && [ ! -e "$folder/$needed" ]; then
            fail "$(basename "$module") needs $needed, which is not in the folder"
        fi
    done < <("$objdump" -p "$module" | sed -n 's/^\s*DLL Name: //p')
done

work=$scratch/work
mkdir -p "$work"
cd "$work"

"$wine_run" "$folder/morvane.exe" demo >demo.txt || fail "the installed demo did not run"
[ "$(grep -c "matches" demo.txt)" -eq 6 ] || fail "the installed demo did not show the six known answers"

# What an old program wrote: CBC, BufferSize 100, the control's own records.
"$compiler" -std=c99 -Wall -Werror -O2 -I"$folder/include" "$root/examples/vb_decrypt.c" \
    "$folder/libmorvane.dll.a" -static-libgcc -o "$folder/vb-decrypt.exe"
head -c 12345 /dev/urandom >orders.txt
"$wine_run" "$folder/morvane.exe" random-key >data.key
"$wine_run" "$folder/morvane.exe" random-key >data.iv
"$wine_run" "$folder/morvane.exe" encrypt -m cbc --padding none --buffer-size 100 \
    --key-file data.key --iv-file data.iv -i orders.txt -o orders.dat 2>/dev/null
"$wine_run" "$folder/vb-decrypt.exe" data.key data.iv orders.dat orders-again.txt ||
    fail "the C example did not decrypt the file"
cmp -s orders.txt orders-again.txt || fail "the C example decrypted the file to other bytes"
# As VBA's Declare and .NET's DllImport find and call the functions: by plain name, __stdcall.
"$compiler" -std=c99 -Wall -Werror -O2 "$root/tests/libmorvane/windows/by_name.c" -static-libgcc \
    -lshell32 -o by-name.exe
"$wine_run" ./by-name.exe "$folder" ||
    fail "morvane.dll cannot be called as Declare and DllImport call it"
echo "the Windows folder works"
