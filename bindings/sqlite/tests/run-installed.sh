#!/usr/bin/env bash
# The SQLite extension as a user gets it: `cmake --install` of a build into a folder, the folder
# moved elsewhere, then pytest in a clean environment, with the installed Python package to make
# the fields and the installed extension loaded by Python's sqlite3 module and the sqlite3 shell.
# Skipped (77) only when pytest or the sqlite3 shell is missing: tools/install-deps.sh installs
# python3-pytest and sqlite3.
#
#     bindings/sqlite/tests/run-installed.sh BUILD-FOLDER PYTHON-FOLDER SQLITE-FOLDER
#         (the last two relative to the prefix)
set -euo pipefail
tests=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
python_dir=$2
sqlite_dir=$3
clean=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8)
if ! "${clean[@]}" python3 -c "import pytest" 2>/dev/null; then
    echo "sqlite_extension_test: skipped, pytest is not installed (Debian: python3-pytest)"
    exit 77
fi
if ! "${clean[@]}" sh -c "command -v sqlite3" >/dev/null; then
    echo "sqlite_extension_test: skipped, the sqlite3 shell is not installed (Debian: sqlite3)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved elsewhere"
tree="$scratch/moved elsewhere"
cd "$scratch"
"${clean[@]}" HOME="$scratch" PYTHONPATH="$tree/$python_dir" PYTHONDONTWRITEBYTECODE=1 \
    MORVANE_TEST_TREE="$tree" MORVANE_SQLITE_DIR="$sqlite_dir" \
    python3 -m pytest -q -p no:cacheprovider "$tests"
