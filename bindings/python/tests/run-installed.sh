#!/usr/bin/env bash
# The Python package as a user gets it: `cmake --install` of a build into a folder, the folder
# moved elsewhere, then pytest in a clean environment (no MORVANE_LIBRARY: the package must find
# libmorvane beside itself), with the installed tool to compare against. Skipped (77) only when
# pytest is not installed: tools/install-deps.sh installs python3-pytest.
#
#     bindings/python/tests/run-installed.sh BUILD-FOLDER PYTHON-FOLDER-UNDER-THE-PREFIX
set -euo pipefail
tests=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
python_dir=$2
clean=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8)
if ! "${clean[@]}" python3 -c "import pytest" 2>/dev/null; then
    echo "python_package_test: skipped, pytest is not installed (Debian: python3-pytest)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved elsewhere"
tree="$scratch/moved elsewhere"
cd "$scratch"
"${clean[@]}" HOME="$scratch" PYTHONPATH="$tree/$python_dir" PYTHONDONTWRITEBYTECODE=1 \
    MORVANE_TEST_TREE="$tree" MORVANE_TOOL="$tree/bin/morvane" \
    MORVANE_TEST_VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
    python3 -m pytest -q -p no:cacheprovider "$tests"
