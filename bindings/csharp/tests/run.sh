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
# The example must build against the classes too.
mcs -nologo -warnaserror+ -target:exe -out:"$scratch/ToOpenssl.exe" \
    "$source_dir/bindings/csharp/Morvane.cs" "$source_dir/examples/windows/ToOpenssl.cs"
cat >"$scratch/MorvaneTest.exe.config" <<CONFIG
<configuration>
  <dllmap dll="morvane.dll" target="$build/libmorvane.so.1" />
</configuration>
CONFIG
cd "$scratch"
mono MorvaneTest.exe "$source_dir/include/morvane/cipher.h" "$source_dir/bindings/vba/Morvane.bas"
