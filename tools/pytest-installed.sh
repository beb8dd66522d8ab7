#!/usr/bin/env bash
# A folder of pytest tests as a user meets the code they test: `cmake --install` of a build into
# a folder, the folder moved elsewhere, then pytest in a clean environment (no MORVANE_LIBRARY:
# the Python package must find libmorvane beside itself), with MORVANE_TEST_TREE naming the
# moved tree. Skipped (77), with the reason, when pytest or something the tests need is
# missing: tools/install-deps.sh installs all of it.
#
#     tools/pytest-installed.sh NAME BUILD-FOLDER PYTHON-FOLDER TESTS-FOLDER [WORD]...
#         PYTHON-FOLDER      the Python package's folder, relative to the prefix
#         env:VAR=VALUE      set VAR for the tests
#         needs:MODULE=DEBIAN-PACKAGES, needs-command:COMMAND=DEBIAN-PACKAGE
#                            skip the tests without that Python module or command
set -euo pipefail
name=$1
build=$(cd "$2" && pwd)
python_dir=$3
tests=$(cd "$4" && pwd)
shift 4
clean=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8)
skip() {
    echo "$name: skipped, $1 is not installed (Debian: $2)"
    exit 77
}
"${clean[@]}" python3 -c "import pytest" 2>/dev/null || skip pytest python3-pytest
settings=()
for word in "$@"; do
    what=${word#*:}
    case $word in
    env:*) settings+=("$what") ;;
    needs:*) "${clean[@]}" python3 -c "import ${what%%=*}" 2>/dev/null || skip "${what%%=*}" "${what#*=}" ;;
    needs-command:*) "${clean[@]}" sh -c "command -v ${what%%=*}" >/dev/null || skip "${what%%=*}" "${what#*=}" ;;
    *) echo "$0: unknown word $word" >&2; exit 2 ;;
    esac
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved elsewhere"
tree="$scratch/moved elsewhere"
cd "$scratch"
# pytest's 5, no test collected, is a folder whose modules all skipped themselves (-rs says why).
status=0
"${clean[@]}" HOME="$scratch" PYTHONPATH="$tree/$python_dir" PYTHONDONTWRITEBYTECODE=1 \
    MORVANE_TEST_TREE="$tree" "${settings[@]}" python3 -m pytest -q -rs -p no:cacheprovider \
    "$tests" || status=$?
[ $status -ne 5 ] || exit 77
exit $status
