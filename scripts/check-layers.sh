#!/usr/bin/env bash
# Fails when a source file includes a folder that its own folder may not reach: every arrow
# between folders points down the layers (record <- engine <- instances <- control <- exports),
# the one wipe and holder for secrets (secret/) lies below everything,
# what differs between the systems (os/) lies below everything that asks the system,
# programs and tools reach the library only through the public headers (morvane/...), and a
# suite's tests reach what their subsystem reaches.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folder, then the folders its files may include. The public headers are "morvane".
declare -A reach=(
    [secret]="secret"
    [include]="morvane"
    [os]="os secret"
    [platform]="platform os secret"
    [resources]="resources platform secret"
    [record]="record platform morvane secret"
    [engine]="engine record morvane secret"
    [instances]="instances engine record platform os morvane secret"
    [control]="control instances engine record platform resources morvane secret"
    [exports]="exports control instances engine record platform morvane secret"
    [api]="api platform os morvane secret"
    [cli]="cli api platform os morvane secret"
    [bench]="bench engine record morvane secret"
    [fuzz]="fuzz cli api instances engine record platform os morvane secret"
)

# A suite's tests reach what their subsystem reaches, the suites below it and the test support.
allowed_for() {
    local file=$1 top=${1%%/*}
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
    [ "$top" = tests ] && { suite=${file#tests/}; top=${suite%%/*}; }
    if [ "$top" != support ] && [ -z "${reach[$top]+set}" ]; then
        echo "$file: its folder has no place in the layers (add it to ${0##*/})"
        status=1
        continue
    fi
    allowed=" $(allowed_for "$file") "
    [ "$top" = support ] && allowed=" tests record platform morvane secret "
    while IFS= read -r target; do
        if [[ "$allowed" != *" $target "* ]]; then
            echo "$file: includes \"$target/...\", which lies above it or beside it"
            status=1
        fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([a-z_]+)\/.*/\1/p' "$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.h')

# The stand-in's test hooks (failure injection, counters, the clock) are only in its test build:
# only the tests, and the stand-in's own sources for that build, include their headers.
while IFS= read -r file; do
    echo "$file: includes a test hook header (platform/standin/), which only tests may"
    status=1
done < <(git grep --untracked -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"platform/standin/' \
    -- '*.cpp' '*.hpp' '*.h' ':!tests' ':!fuzz' ':!platform/*.cpp' ':!platform/standin/')

exit $status
