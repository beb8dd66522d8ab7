#!/usr/bin/env bash
# The C# classes under Mono against the build's libmorvane: Morvane.cs and the tests compiled
# with mcs (warnings as errors), morvane.dll mapped to the library by the program's .config
# file, as a Mono program on Linux is given it. Skipped (77) when Mono is not installed:
# tools/install-deps.sh installs mono-mcs and mono-runtime.
#
#     bindings/csharp/tests/run.sh BUILD-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
    echo "csharp_binding_test: skipped, Mono is not installed (Debian: mono-mcs, mono-runtime)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcs -nologo -warnaserror+ -target:exe -out:"$scratch/MorvaneTest.exe" \
    "$source_dir/bindings/csharp/Morvane.cs" "$here/MorvaneTest.cs"
mcs -nologo -warnaserror+ -target:exe -out:"$scratch/ToOpenssl.exe" \
    "$source_dir/bindings/csharp/Morvane.cs" "$source_dir/examples/windows/ToOpenssl.cs"
# The C# program of examples/windows/README.md, as it stands there.
awk '/^```csharp$/ { keep = 1; next } /^```$/ { keep = 0 } keep' \
    "$source_dir/examples/windows/README.md" >"$scratch/DecryptOrders.cs"
mcs -nologo -warnaserror+ -target:exe -out:"$scratch/DecryptOrders.exe" \
    "$source_dir/bindings/csharp/Morvane.cs" "$scratch/DecryptOrders.cs"
for program in MorvaneTest ToOpenssl DecryptOrders; do
    cat >"$scratch/$program.exe.config" <<CONFIG
<configuration>
  <dllmap dll="morvane.dll" target="$build/libmorvane.so.1" />
</configuration>
CONFIG
done
cd "$scratch"
mono MorvaneTest.exe "$source_dir/include/morvane/cipher.h" "$source_dir/bindings/vba/Morvane.bas"

# The example: a file in the control's records (CBC, BufferSize 100, written by the tool) comes
# out as the tool's default encrypt writes the plain text, which is openssl enc -des-cbc's.
tool=$build/cli/morvane
head -c 70123 /dev/urandom >plain.bin
echo 3b3898371520f75e >data.key
echo f1e2d3c4b5a69788 >data.iv
chmod 600 data.key data.iv
"$tool" encrypt --padding none --buffer-size 100 --key-file data.key --iv-file data.iv \
    -i plain.bin -o records.dat 2>/dev/null
"$tool" encrypt --key-file data.key --iv-file data.iv -i plain.bin -o expected.des
mono ToOpenssl.exe "$build" data.key data.iv records.dat again.des
if ! cmp expected.des again.des; then
    echo "FAILED  ToOpenssl.cs: its file is not the one openssl enc writes"
    exit 1
fi
echo "ok      ToOpenssl.cs writes openssl enc's file"
mono DecryptOrders.exe data.key data.iv records.dat orders.bin
if ! cmp plain.bin orders.bin; then
    echo "FAILED  the C# program of examples/windows/README.md decrypts otherwise"
    exit 1
fi
echo "ok      the C# program of examples/windows/README.md decrypts the records"
