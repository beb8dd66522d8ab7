#!/usr/bin/env bash
# Fails when a source file includes a folder that its own folder may not reach (the
# build refuses a folder that a target does not link; this also refuses one it links only
# through another, and keeps the tests' suites apart): every arrow
# between folders points down the layers (record <- engine <- instances <- control <- exports),
# the one wipe and holder for secrets (secret/) lies below everything,
# what differs between the systems (os/) lies below everything that asks the system,
# programs and tools reach the library only through the public headers (morvane/...), a
# suite's tests reach what their subsystem reaches, and no modules (a source with its header)
# include each other in a loop, inside a folder either.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folder, then the folders its files may include. The public headers are "morvane".
declare -A reach=(
    [secret]="secret"
    [include]="morvane"
    [os]="os secret"
    [standin]="standin os secret"
    [resources]="resources standin secret"
    [record]="record standin morvane secret"
    [engine]="engine record morvane secret"
    [instances]="instances engine record standin os morvane secret"
    [control]="control instances engine record standin resources morvane secret"
    [exports]="exports control instances engine record standin morvane secret"
    [api]="api instances engine record standin os morvane secret"
    [cli]="cli api standin os morvane secret"
    [bindings]="bindings morvane secret"
    [com]="com morvane secret standin"
    [bench]="bench instances engine record morvane secret"
    [fuzz]="fuzz cli api instances engine record standin os morvane secret"
    [tools]="tools engine record standin morvane"
)

# A suite's tests reach what their subsystem reaches, the suites below it and the test support.
allowed_for() {
    local file=$1 top=${1%%/*}
    [ "$top" = library ] && { layer=${file#library/}; top=${layer%%/*}; }
    if [ "$top" = tests ]; then
        local suite=${file#tests/}
        suite=${suite%%/*}
        echo "tests ${reach[$suite]:-}"
    else
        echo "${reach[$top]:-}"
    fi
}

status=0
while IFS= read -r file; do
    top=${file%%/*}
    [ "$top" = library ] && { layer=${file#library/}; top=${layer%%/*}; }
    [ "$top" = tests ] && { suite=${file#tests/}; top=${suite%%/*}; }
    if [ "$top" != support ] && [ -z "${reach[$top]+set}" ]; then
        echo "$file: its folder has no place in the layers (add it to ${0##*/})"
        status=1
        continue
    fi
    allowed=" $(allowed_for "$file") "
    [ "$top" = support ] && allowed=" tests record standin morvane secret "
    while IFS= read -r target; do
        if [[ "$allowed" != *" $target "* ]]; then
            echo "$file: includes \"$target/...\", which lies above it or beside it"
            status=1
        fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([a-z_]+)\/.*/\1/p' "$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h')

# Inside a folder too, no include runs back up: with each source and its header taken as one
# module, the modules' includes form no loop, which tsort reports.
module_of() {
    case $1 in
    morvane/*) echo "include/${1%.*}" ;;
    record/* | engine/* | instances/* | control/* | exports/* | resources/*) echo "library/${1%.*}" ;;
    *) echo "${1%.*}" ;;
    esac
}
loop=$(
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h' |
        while IFS= read -r file; do
            from=${file%.*}
            while IFS= read -r target; do
                to=$(module_of "$target")
                [ "$to" = "$from" ] || echo "$from $to"
            done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
        done | tsort 2>&1 >/dev/null
) || true
if [ -n "$loop" ]; then
    echo "these modules include each other in a loop:"
    echo "$loop" | sed '1d; s/^tsort: /  /'
    status=1
fi

# The stand-in's test hooks (failure injection, counters, the clock) are only in its test build:
# only the tests, and the stand-in's own sources for that build, include their headers.
while IFS= read -r file; do
    echo "$file: includes a test hook header (standin/hooks/), which only tests may"
    status=1
done < <(git grep --untracked -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"standin/hooks/' \
    -- '*.cpp' '*.hpp' '*.h' ':!tests' ':!fuzz' ':!standin/*.cpp' ':!standin/hooks/')

# What asks the system lies in os/ alone: no other part includes a system's header (<unistd.h>,
# <windows.h>, <sys/...>), nor a C header where its C++ form serves. The public C headers take
# the C types they declare with, the engine's kernels the compiler's intrinsics and the SQLite
# extension SQLite's extension header; the tests, benchmarks, examples and build tools may
# include what they need, and so may the COM object's shell (bindings/com), which is Windows's
# COM machinery through and through, over the C API.
while IFS=: read -r file line text; do
    header=${text#*<}
    echo "$file:$line: includes <${header%%>*}>, a system's header, which only os/ may"
    status=1
done < <(git grep --untracked -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[A-Za-z0-9_/]+\.h>' \
    -- '*.cpp' '*.hpp' '*.h' '*.c' ':!os' ':!tests' ':!bench' ':!examples' ':!tools' \
    ':!bindings/com/com_server.cpp' ':!bindings/com/tarnwell_object.*' \
    ':!bindings/com/tarnwell_interface.hpp' |
    grep -vE '<(stddef|stdint|[a-z0-9]*intrin)\.h>' |
    grep -vE '^bindings/sqlite/[^:]*:[0-9]+:#include <sqlite3ext\.h>' || true)

exit $status
