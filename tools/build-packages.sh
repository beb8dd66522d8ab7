#!/usr/bin/env bash
# Makes the Debian packages from a finished build, with debhelper: libmorvane1, libmorvane-dev,
# morvane, python3-morvane when the build installs a Python package, and libsqlite3-mod-morvane
# when it has the SQLite extension. debian/ is copied into
# the output folder and dpkg-buildpackage runs there, so that nothing is written into the source
# tree; the packages and their .changes file end up in the output folder.
#
#     tools/build-packages.sh [BUILD-FOLDER [OUTPUT-FOLDER]]
#         (default build/default and BUILD-FOLDER/packages, emptied first)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build/default}" && pwd)
out=${2:-$build/packages}
rm -rf "$out"
mkdir -p "$out/source"
out=$(cd "$out" && pwd)
cp -r "$source_dir/tools/debian" "$out/source/debian"

# The changelog's version is the project's, with a Debian revision.
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package_version=$(cd "$out/source" && dpkg-parsechangelog -S Version)
if [ "${package_version%-*}" != "$project_version" ]; then
    echo "debian/changelog gives $package_version, the project is $project_version:" \
        "add a changelog entry" >&2
    exit 1
fi

# python3-morvane and libsqlite3-mod-morvane only when their components have files.
left_out=()
for component in python sqlite; do
    files=$(mktemp -d)
    DESTDIR=$files cmake --install "$build" --component $component --prefix /usr >/dev/null
    [ -n "$(find "$files" -type f -print -quit)" ] || left_out+=("no$component")
    rm -rf "$files"
done
profiles=()
[ ${#left_out[@]} -eq 0 ] || profiles=("-P$(IFS=,; echo "${left_out[*]}")")

(cd "$out/source" &&
    MORVANE_BUILD=$build dpkg-buildpackage -b -us -uc "${profiles[@]}" >"$out/build.log" 2>&1) || {
    cat "$out/build.log" >&2
    exit 1
}
ls "$out"/*.deb
