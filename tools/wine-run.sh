#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a Wine prefix of its own, and hands back the
# program's exit code. The build's tests use it as their emulator; it works just as well by hand:
#   tools/wine-run.sh build/windows/bin/morvane.exe demo
# MORVANE_WINEPREFIX chooses the prefix; by default it is one per user under the temporary
# folder, made on first use (that first start takes a few seconds). MORVANE_WINE_LINGER sets how
# many seconds the prefix's server stays up after its last program (30 by default).
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 PROGRAM.exe [ARGUMENT...]" >&2
    exit 2
fi

# With 32-bit Wine installed, "wine" runs both kinds of program in a prefix that has both;
# without it, wine64 runs 64-bit programs only, in a prefix of its own kind.
if [ -n "${MORVANE_WINE:-}" ]; then
    wine=$MORVANE_WINE
    kind=chosen
elif [ -x /usr/lib/wine/wine ] && command -v wine >/dev/null 2>&1; then
    wine=wine
    kind=wow64
elif command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; then
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    kind=win64
else
    echo "$0: Wine is not installed (tools/install-windows-deps.sh installs it)" >&2
    exit 127
fi

export WINEPREFIX="${MORVANE_WINEPREFIX:-${TMPDIR:-/tmp}/morvane-wine-$(id -u)-$kind}"
export WINEDEBUG=-all
# No Mono and no Gecko prompts, no window for the first start, no display at all.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # Several tests may start at once on a fresh prefix: one of them makes it, the rest wait.
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
        # wineboot returns before the server has written the registry out.
        wineserver -w 2>/dev/null || true
    ) 9>"$WINEPREFIX.lock"
fi

# Debian's wineserver stops the moment its last program ends (-p0): each run would then start
# the server and the prefix's services again (about a second), and a run that starts just as
# the server stops loses it. One server stays up for half a minute after the last program.
wineserver -p"${MORVANE_WINE_LINGER:-30}" >/dev/null 2>&1 || true

# On a terminal, the program talks to it directly.
if [ -t 2 ]; then
    exec "$wine" "$@"
fi

# Wine's client now and then loses its server while the process starts ("wine client error:0:
# recvmsg: Connection reset by peer"), before the program has run at all: nothing is read or
# written yet, so the run is started again. Any other failure is the program's own and is
# handed back as it is, with what it wrote to standard error.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for attempt in 1 2 3 4; do
    status=0
    "$wine" "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || [ "$attempt" -eq 4 ] || ! grep -q '^wine client error:' "$errors"; then
        break
    fi
    sleep 1
done
cat "$errors" >&2
exit "$status"
