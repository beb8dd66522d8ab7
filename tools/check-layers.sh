#!/usr/bin/env bash
# Fails when an include reaches a folder that the build does not let its file reach. The build's
# targets are the one statement of the layers: each links only what it may use, and so sees only
# those folders' include roots (record <- engine <- instances <- control <- exports, secret/
# below everything, os/ below everything that asks the system, programs only the public headers).
# The check configures the tree into a scratch folder and reads what each target sees (its
# compile lines; for a headers-only target, what it gives to those that link it), compares that
# with the table in the README's "How the pieces fit", and holds every file to what the targets
# that build it see; a suite's tests reach what their subsystem's targets reach. It also fails on
# modules (a source with its header) that include each other in a loop, on a test hook's header
# outside the tests, and on a system's header outside os/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -G Ninja -DMORVANE_TESTS=OFF \
    -DCMAKE_PROJECT_INCLUDE="$PWD/tools/cmake/InterfaceRoots.cmake" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }

status=0
python3 - "$build" "$PWD" <<'PYTHON' || status=1
import json, os, re, subprocess, sys
from collections import defaultdict

build, source = os.path.realpath(sys.argv[1]), sys.argv[2]

# What each target sees: the include roots on its compile lines; the public headers are "morvane".
sees, files_of = defaultdict(set), defaultdict(set)
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    line = entry.get("command") or " ".join(entry["arguments"])
    target = re.search(r"CMakeFiles/([^/]+)\.dir/", line)
    # A source the build makes (the compiled resources) stands for the folder it is made for.
    made = entry["file"].startswith(build + "/")
    path = os.path.relpath(entry["file"], build if made else source)
    if not target or path.startswith(".."):
        continue
    roots = set(re.findall(r"include_roots/([a-z_]+)", line))
    if re.search(r"-I\s*" + re.escape(source) + r"/include(\s|$)", line):
        roots.add("morvane")
    sees[target[1]] |= roots
    files_of[target[1]].add(path)

# The headers-only targets, which compile nothing: what they give to the targets that link them.
for name in os.listdir(os.path.join(build, "interface-roots")):
    lines = open(os.path.join(build, "interface-roots", name)).read().split()
    target = name.removesuffix(".txt")
    for line in lines[1:]:
        if line == os.path.join(source, "include"):
            sees[target].add("morvane")
        sees[target] |= set(re.findall(r"include_roots/([a-z_]+)$", line))
    files_of[target].add(os.path.join(os.path.relpath(lines[0], source), "*"))

def folder(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] in ("vbx", "bindings", "tests") else parts[0]

# The production targets: every one but the tests' and the build's own tools.
production = {t for t, fs in files_of.items()
              if all(folder(f).split("/")[0] not in ("tests", "tools") for f in fs)}

# The README's table: a target, its folder, then the roots it sees.
readme, drawn = open("README.md").read(), {}
table = re.search(r"<!-- layers -->\n```text\n(.*?)```", readme, re.S)
if not table:
    sys.exit("README.md: no table of the layers under How the pieces fit")
for row in table[1].splitlines():
    target, *roots = row.split()
    drawn[target] = set(roots[1:])
failed = False
for target in sorted(production | drawn.keys()):
    if target not in drawn:
        print(f"{target}: a target the README's layers do not draw")
    elif target not in production:
        print(f"{target}: drawn in the README's layers, but the build has no such target")
    elif drawn[target] != sees[target]:
        print(f"{target}: sees {' '.join(sorted(sees[target]))}; the README draws "
              f"{' '.join(sorted(drawn[target]))}")
    else:
        continue
    failed = True

# What a file may include: what every target that builds it sees. A header, and a source the
# build here does not compile (the other system's side), what every target of its folder sees.
by_file, by_folder = defaultdict(list), defaultdict(list)
for target in production:
    for path in files_of[target]:
        by_file[path].append(sees[target])
        by_folder[folder(path)].append(sees[target])
        if folder(path) != os.path.dirname(path):
            by_folder[os.path.dirname(path)].append(sees[target])
reach_of_folder = {f: set.intersection(*r) for f, r in by_folder.items()}
union_of_folder = {f: set.union(*r) for f, r in by_folder.items()}

def allowed(path):
    if path in by_file:
        return set.intersection(*by_file[path])
    parts = path.split("/")
    if parts[0] == "tests":
        # A suite reaches what its subsystem's targets reach, and the stand-in, on which it may
        # drive a control as its reference; the support and the fuzz targets, which drive every
        # part, reach them all.
        suite = parts[1]
        everything = set.union(*sees.values()) | {"morvane"}
        if suite in ("support", "fuzz"):
            return everything | {"tests", "support"}
        for name in (f"vbx/{suite}", f"bindings/{suite}", suite):
            if name in union_of_folder:
                return union_of_folder[name] | {"tests", "support", "standin"}
        return None
    for name in (os.path.dirname(path), folder(path)):
        if name in reach_of_folder:
            return reach_of_folder[name]
    return None

listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "--",
                         "*.cpp", "*.hpp", "*.h"], capture_output=True, text=True, check=True)
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
for path in listed.stdout.split():
    if path.split("/")[0] in ("tools", "examples"):
        continue
    reach = allowed(path)
    if reach is None:
        print(f"{path}: no target of the build holds its folder")
        failed = True
        continue
    for root in include.findall(open(path).read()):
        if root not in reach:
            print(f'{path}: includes "{root}/...", which no target that builds it links')
            failed = True
sys.exit(1 if failed else 0)
PYTHON

# Inside a folder too, no include runs back up: with each source and its header taken as one
# module, the modules' includes form no loop, which tsort reports.
module_of() {
    case $1 in
    morvane/*) echo "include/${1%.*}" ;;
    record/* | engine/* | instances/* | control/* | exports/* | resources/*) echo "vbx/${1%.*}" ;;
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
