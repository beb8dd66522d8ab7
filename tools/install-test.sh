#!/usr/bin/env bash
# Installs Morvane from the default build as a user and a program would, and uses it from
# another folder with a clean environment: once installed with cmake --install into a prefix
# that is then moved, once as the Debian packages (checked with lintian) unpacked into a
# throwaway root. From each: the tool's demo, the manual page and the completion, a file in the
# control's own record format, the C example built with pkg-config and with
# find_package(Morvane), the Python example, the README's line for a virtual environment with
# the package's version as pip sees it, the SQLite extension in the sqlite3 shell, and the Dask
# example in one process (with a package that has decrypt_many).
#
#     tools/install-test.sh [BUILD-FOLDER]      (default build/default, built when needed)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build/default}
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

# The build CI has already made; up to date in a moment when nothing changed.
step "the build in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    [ "$build" = "$source_dir/build/default" ] || fail "$build is not a configured build"
    (cd "$source_dir" && cmake --preset default >/dev/null)
fi
cmake --build "$build" -j 6 >/dev/null
build=$(cd "$build" && pwd)

# Everything a user and a program meet in an installed tree whose /usr (or prefix) is $1.
use_tree() {
    local prefix=$1 man_page=$2 work
    work=$(mktemp -d "$scratch/work.XXXX")
    for file in bin/morvane lib/morvane/morvane.vbx lib/morvane/libmorvane_standin.so \
        lib/morvane/morvane.hlp include/morvane/cipher.h lib/pkgconfig/morvane.pc \
        lib/cmake/Morvane/MorvaneConfig.cmake "$man_page" \
        share/bash-completion/completions/morvane; do
        [ -e "$prefix/$file" ] || fail "$file is not installed"
    done
    cd "$work"

    step "morvane demo"
    clean "$prefix/bin/morvane" demo >demo.txt || fail "the installed demo did not run"
    grep -q "cbc .* matches" demo.txt || fail "the installed demo gave no known answer"

    if command -v man >/dev/null; then
        step "man -l shows the manual page"
        clean man -l "$prefix/$man_page" 2>/dev/null | grep -q morvane ||
            fail "the manual page does not show"
    fi

    step "the completion loads in bash"
    clean bash -c "source '$prefix/share/bash-completion/completions/morvane' &&
        complete -p morvane" >/dev/null || fail "the completion does not load"

    step "a file in the control's record format: CBC, BufferSize 100"
    head -c 1037 /dev/urandom >plain.bin # ten full records and a short last one
    echo 3b3898371520f75e >data.key
    echo f1e2d3c4b5a69788 >data.iv
    chmod 600 data.key
    clean "$prefix/bin/morvane" encrypt -m cbc --padding none --buffer-size 100 \
        --key-file data.key --iv-file data.iv -i plain.bin -o records.dat 2>/dev/null
    cmp -s plain.bin records.dat && fail "the record file is not encrypted"
    if command -v openssl >/dev/null; then
        # The first record's 12 whole blocks are plain DES-CBC; its last 4 bytes are as they
        # were.
        head -c 96 records.dat | openssl enc -d -des-cbc -nopad -K 3b3898371520f75e \
            -iv f1e2d3c4b5a69788 -provider legacy -provider default >first-record.bin
        cmp -s first-record.bin <(head -c 96 plain.bin) ||
            fail "openssl reads the record otherwise"
        cmp -s <(head -c 100 records.dat | tail -c 4) <(head -c 100 plain.bin | tail -c 4) ||
            fail "the record's last 4 bytes were changed"
    fi

    step "C example built with pkg-config, the library's folder from pkg-config"
    local cflags_libs libdir
    cflags_libs=$(clean env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
        pkg-config --cflags --libs morvane)
    libdir=$(clean env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
        pkg-config --variable=libdir morvane)
    # shellcheck disable=SC2086 # the flags are words
    clean cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/examples/vb_decrypt.c" \
        $cflags_libs -Wl,-rpath,"$libdir" -o vb-decrypt-pkg-config
    check_example pkg-config ./vb-decrypt-pkg-config

    step "C example built with find_package(Morvane)"
    clean cmake -S "$source_dir/examples" -B example-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Werror" >/dev/null
    clean cmake --build example-build >/dev/null
    check_example find_package ./example-build/vb-decrypt

    if command -v python3 >/dev/null && [ -d "$prefix/lib/python3/dist-packages/morvane" ]; then
        step "Python example, with the installed package"
        clean env PYTHONPATH="$prefix/lib/python3/dist-packages" python3 \
            "$source_dir/examples/vb_to_openssl.py" data.key data.iv records.dat again.des ||
            fail "the Python example failed"
        if command -v openssl >/dev/null; then
            openssl enc -d -des-cbc -K 3b3898371520f75e -iv f1e2d3c4b5a69788 -provider legacy \
                -provider default -in again.des -out again.bin
            cmp -s plain.bin again.bin || fail "openssl reads the Python example's file otherwise"
        fi

        step "the README's venv line in bash and sh: the version to Python and to pip"
        check_venv "$prefix"
    fi
    local site=$prefix/lib/python3/dist-packages
    if clean env PYTHONPATH="$site" python3 -c \
        'import dask.dataframe, morvane; morvane.decrypt_many' 2>/dev/null; then
        step "the Dask example decrypts a column of CSV files in one process"
        mkdir parts
        clean env PYTHONPATH="$site" python3 -c '
import base64, morvane
cells = morvane.encrypt_many([b"first card", b"second card"], key="3b3898371520f75e",
                             iv="f1e2d3c4b5a69788")
with open("parts/part-0.csv", "w") as file:
    file.write("id,card\n" + "".join("%d,%s\n" % (row, base64.b64encode(cell).decode())
                                     for row, cell in enumerate(cells)))'
        clean env PYTHONPATH="$site" python3 "$source_dir/examples/dask_column.py" --column card \
            --key-file data.key --iv-file data.iv --out-dir plain parts/part-0.csv ||
            fail "the Dask example failed"
        [ "$(cat plain/part-0.csv)" = "$(printf 'id,card\n0,first card\n1,second card')" ] ||
            fail "the Dask example wrote: $(cat plain/part-0.csv)"
    else
        step "the Dask example: skipped, no Dask or no decrypt_many in the installed package"
    fi
    if [ -e "$prefix/lib/sqlite3/morvane_sqlite.so" ] && command -v sqlite3 >/dev/null; then
        step "the SQLite extension decrypts a column in the sqlite3 shell"
        local round_trip
        round_trip=$(clean sqlite3 :memory: ".load '$prefix/lib/sqlite3/morvane_sqlite'" \
            ".parameter set @key \"'3b3898371520f75e'\"" \
            ".parameter set @iv \"'f1e2d3c4b5a69788'\"" \
            "CREATE TABLE t (f BLOB)" \
            "INSERT INTO t VALUES (morvane_encrypt('a field', @key, @iv))" \
            "UPDATE t SET f = morvane_decrypt(f, @key, @iv)" \
            "SELECT CAST(f AS TEXT) FROM t") || fail "the SQLite extension failed"
        [ "$round_trip" = "a field" ] || fail "the SQLite extension gave '$round_trip'"
    fi
    cd "$scratch"
}

# The README's line that points a virtual environment at the installed package, run in bash
# and in sh with ~/.local being the tree; then the version as the package, importlib.metadata
# and pip give it.
check_venv() {
    local prefix=$1 line version shell
    line=$(grep '^echo .*morvane\.pth' "$source_dir/README.md") || fail "the README has no venv line"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    rm -f "$scratch/home/.local"
    ln -s "$prefix" "$scratch/home/.local"
    if [ ! -d "$scratch/venv" ]; then
        clean python3 -m venv "$scratch/venv" >/dev/null ||
            fail "python3 -m venv cannot make a virtual environment (Debian: python3-venv)"
    fi
    for shell in bash sh; do
        rm -f "$scratch"/venv/lib/python3*/site-packages/morvane.pth
        printf '%s\n' "set -e" ". '$scratch/venv/bin/activate'" "$line" \
            "python3 -c 'import importlib.metadata, morvane; print(morvane.__version__, \
importlib.metadata.version(\"morvane\"), morvane.version())'" \
            "pip show morvane" >venv-check.sh
        clean "$shell" venv-check.sh >venv.txt 2>&1 || fail "$shell: the venv line or pip failed: $(cat venv.txt)"
        grep -qx "$version $version 1.10" venv.txt && grep -qx "Version: $version" venv.txt &&
            grep -qx "Location: $scratch/home/.local/lib/python3/dist-packages" venv.txt ||
            fail "$shell: the venv does not see morvane $version: $(cat venv.txt)"
    done
}

check_example() {
    local name=$1
    shift
    clean "$@" data.key data.iv records.dat "out-$name.bin" || fail "the $name example failed"
    cmp -s plain.bin "out-$name.bin" || fail "the $name example decrypted wrongly"
}

step "cmake --install, then the installed tree moved elsewhere"
cmake --install "$build" --prefix "$scratch/staging" >/dev/null
mv "$scratch/staging" "$scratch/prefix"
use_tree "$scratch/prefix" share/man/man1/morvane.1

step "the Debian packages, made from the same build"
packages=$scratch/packages
"$source_dir/tools/build-packages.sh" "$build" "$packages" >/dev/null
for package in libmorvane1 libmorvane-dev morvane; do
    ls "$packages/${package}_"*.deb >/dev/null 2>&1 || fail "no $package package"
done
depends=$(dpkg-deb -f "$packages"/morvane_*.deb Depends)
[[ $depends == *libmorvane1* && $depends == *libc6* ]] || fail "morvane depends on: $depends"
depends=$(dpkg-deb -f "$packages"/libmorvane-dev_*.deb Depends)
[[ $depends == *"libmorvane1 (= "* ]] || fail "libmorvane-dev depends on: $depends"
if [ -e "$build/morvane_sqlite.so" ]; then
    depends=$(dpkg-deb -f "$packages"/libsqlite3-mod-morvane_*.deb Depends) ||
        fail "no libsqlite3-mod-morvane package"
    [[ $depends == *"libmorvane1 (= "* ]] || fail "libsqlite3-mod-morvane depends on: $depends"
fi
if command -v lintian >/dev/null; then
    step "lintian: no errors and no warnings"
    lintian_ok=true
    report=$(lintian --fail-on error,warning "$packages"/*.changes 2>&1) || lintian_ok=false
    # Run as root, lintian says it would rather not be; it only reads the packages.
    grep -v "root privileges" <<<"$report" || true
    $lintian_ok || fail "lintian reports errors or warnings"
fi

step "the packages unpacked into a throwaway root"
root=$scratch/root
for package in "$packages"/*.deb; do
    dpkg-deb -x "$package" "$root"
done
use_tree "$root/usr" share/man/man1/morvane.1.gz

if ls "$packages"/python3-morvane_*.deb >/dev/null 2>&1; then
    step "python3-morvane imports from the root"
    site=$(find "$root/usr/lib" -maxdepth 2 -type d -name dist-packages | head -n 1)
    [ "$(clean env PYTHONPATH="$site" python3 -c 'import morvane; print(morvane.version())')" = \
        1.10 ] || fail "the packaged Python package does not find the packaged library"
fi

echo "install test passed"
