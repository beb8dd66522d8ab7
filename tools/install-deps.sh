#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the install test need
# (pkg-config; dpkg-dev, debhelper, dh-python and lintian for the Debian packages; man-db and
# bash-completion for the manual page and the completion; python3-pytest and python3-venv for
# the Python package; mono-mcs and mono-runtime for the C# classes; libsqlite3-dev and the
# sqlite3 shell for the SQLite extension; python3-dask, python3-distributed and python3-pandas
# for the cluster example; python3-pycryptodome, the Python benchmarks' peer), only
# those missing.
set -euo pipefail
packages=(cmake g++ ninja-build libgtest-dev libgmock-dev libssl-dev openssl libbenchmark-dev
          libcli11-dev clang clang-format clang-tidy libclang-rt-14-dev hyperfine jq time
          man-db bash-completion pkg-config dpkg-dev debhelper dh-python lintian file python3
          python3-pytest python3-venv mono-mcs mono-runtime libsqlite3-dev sqlite3 python3-dask
          python3-distributed python3-pandas python3-pycryptodome)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
