#!/usr/bin/env bash
# Installs what the Windows builds and their tests need, only what is missing: the MinGW-w64
# cross compilers for 64- and 32-bit Windows, widl for the COM object's type library, and Wine
# to run the tests (32-bit Wine from the i386 architecture, which is added when it is not yet
# known to dpkg), with the openssl command the COM object's script tests check bytes against.
set -euo pipefail

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine wine64 libgtest-dev
          libcli11-dev cmake ninja-build openssl xxd)
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if ! installed wine32:i386; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "adding the i386 architecture for 32-bit Wine" >&2
        "${as_root[@]}" dpkg --add-architecture i386
    fi
    missing+=(wine32:i386)
fi
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
