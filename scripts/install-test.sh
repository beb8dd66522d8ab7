#!/usr/bin/env bash
# Builds Morvane afresh, installs it into a temporary prefix, moves the installed tree, and uses
# it from another folder with a clean environment as a user and a program would: the tool's
# demo, the C example built with pkg-config and with find_package(Morvane) decrypting a file in
# the control's own record format, the Python example, and the Debian package unpacked
# anywhere.
#
#     scripts/install-test.sh [BUILD-FOLDER]      (default build/install-test, emptied first)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build/install-test}
build=$(mkdir -p "$build" && cd "$build" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step() { echo "== install test: $*"; }
fail() {
    echo "install test FAILED: $*" >&2
    exit 1
}
# A clean environment: only the system's own programs on the path.
clean() { env -i PATH=/usr/bin:/bin HOME="$scratch/home" LC_ALL=C "$@"; }
mkdir -p "$scratch/home"

step "fresh build in $build"
rm -rf "$build"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF \
    -DMORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j8 >/dev/null

step "cmake --install, then the installed tree moved elsewhere"
cmake --install "$build" --prefix "$scratch/staging" >/dev/null
mv "$scratch/staging" "$scratch/prefix"
prefix=$scratch/prefix
for file in bin/morvane lib/morvane/morvane.vbx lib/morvane/libmorvane_platform.so \
    lib/morvane/morvane.hlp include/morvane/cipher.h lib/pkgconfig/morvane.pc \
    lib/cmake/Morvane/MorvaneConfig.cmake share/man/man1/morvane.1 \
    share/bash-completion/completions/morvane; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done

work=$scratch/work
mkdir -p "$work"
cd "$work"

step "installed morvane demo"
clean "$prefix/bin/morvane" demo >demo.txt || fail "the installed demo did not run"
grep -q "cbc .* matches" demo.txt || fail "the installed demo gave no known answer"

if command -v man >/dev/null; then
    step "man -l shows the manual page"
    clean man -l "$prefix/share/man/man1/morvane.1" 2>/dev/null | grep -q morvane ||
        fail "the manual page does not show"
fi

step "the completion loads in bash"
clean bash -c "source '$prefix/share/bash-completion/completions/morvane' && complete -p morvane" \
    >/dev/null || fail "the completion does not load"

step "a file in the control's record format: CBC, BufferSize 100"
head -c 1037 /dev/urandom >plain.bin # ten full records and a short last one
echo 3b3898371520f75e >data.key
echo f1e2d3c4b5a69788 >data.iv
clean "$prefix/bin/morvane" encrypt -m cbc --padding none --buffer-size 100 \
    --key-file data.key --iv-file data.iv -i plain.bin -o records.dat 2>/dev/null
cmp -s plain.bin records.dat && fail "the record file is not encrypted"
if command -v openssl >/dev/null; then
    # The first record's 12 whole blocks are plain DES-CBC; its last 4 bytes are as they were.
    head -c 96 records.dat | openssl enc -d -des-cbc -nopad -K 3b3898371520f75e \
        -iv f1e2d3c4b5a69788 -provider legacy -provider default >first-record.bin
    cmp -s first-record.bin <(head -c 96 plain.bin) || fail "openssl reads the record otherwise"
    cmp -s <(head -c 100 records.dat | tail -c 4) <(head -c 100 plain.bin | tail -c 4) ||
        fail "the record's last 4 bytes were changed"
fi

check_example() {
    local name=$1
    shift
    clean "$@" data.key data.iv records.dat "out-$name.bin" || fail "the $name example failed"
    cmp -s plain.bin "out-$name.bin" || fail "the $name example decrypted wrongly"
}

step "C example built with pkg-config"
cflags_libs=$(clean env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs morvane)
clean cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/examples/vb_decrypt.c" \
    $cflags_libs -Wl,-rpath,"$prefix/lib" -o vb-decrypt-pkg-config
check_example pkg-config ./vb-decrypt-pkg-config

step "C example built with find_package(Morvane)"
clean cmake -S "$source_dir/examples" -B example-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Werror" >/dev/null
clean cmake --build example-build >/dev/null
check_example find_package ./example-build/vb-decrypt

if command -v python3 >/dev/null; then
    step "Python example, with the installed package"
    clean env PYTHONPATH="$prefix/lib/python3/dist-packages" python3 \
        "$source_dir/examples/vb_to_openssl.py" data.key data.iv records.dat again.des ||
        fail "the Python example failed"
    if command -v openssl >/dev/null; then
        openssl enc -d -des-cbc -K 3b3898371520f75e -iv f1e2d3c4b5a69788 -provider legacy \
            -provider default -in again.des -out again.bin
        cmp -s plain.bin again.bin || fail "openssl reads the Python example's file otherwise"
    fi
fi

step "cpack -G DEB, unpacked with dpkg-deb -x"
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/morvane_*.deb)
depends=$(dpkg-deb -f "$package" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "the package depends on: $depends"
dpkg-deb -x "$package" "$scratch/unpacked"
clean "$scratch/unpacked/usr/bin/morvane" demo >deb-demo.txt || fail "the packaged demo did not run"
grep -q "cbc .* matches" deb-demo.txt || fail "the packaged demo gave no known answer"
if command -v python3 >/dev/null; then
    [ "$(clean env PYTHONPATH="$scratch/unpacked/usr/lib/python3/dist-packages" python3 -c \
        'import morvane; print(morvane.version())')" = 1.10 ] ||
        fail "the packaged Python package does not find the packaged library"
fi

echo "install test passed"
