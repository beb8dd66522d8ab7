#!/usr/bin/env python3
"""morvane.exe under Wine leaves no key text in its memory at exit.

Under Wine a Windows program is a Linux process, so it is run as the Linux memory test runs the
Linux tool: under ptrace, to the moment it exits, when all of its memory is read and searched
for the key text, ANSI and UTF-16, lower and upper case, after an encrypt with the key on the
command line.

What Wine itself keeps of the command line is Wine's, and a hit is left to it only when it lies
inside one of these, each matched in full around the hit:
  - the Unix arguments Wine was started with, where the kernel placed them (arg_start to
    arg_end of /proc/PID/stat);
  - in the Unix C library's heap ([heap], which Windows code never allocates from): Wine's own
    UTF-16 copies of those arguments, zero-separated, and of the command line it joins them into
    (whole, or its tail from the key text to its end, where the chunk was freed and a later
    allocation took over its head);
  - the command line as Wine's debug channels render a string (quoted, with backslashes and
    quotes escaped, an L before a wide one), in the buffer where Wine formats those renderings.
Every other hit fails the test, and so does a search that did not see the key in Wine's Unix
arguments, where it must be: such a search reads nothing.

    memory_at_exit.py MORVANE.EXE        (needs root; exit 77 when it cannot run)
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile

KEY = "5a1fc24e9d03b786"
VECTOR = "0f1e2d3c4b5a6978"
SKIP = 77
# What glibc's free() writes over the start of a chunk it takes back: up to four links.

# The ways the key is given, each run once: the spellings the tool blanks differently.
RUNS = [
    ("separate word, lower case", ["-k", KEY]),
    ("joined with =, upper case", ["--key=" + KEY.upper()]),
]

PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS, PTRACE_GETEVENTMSG = 0, 7, 0x4200, 0x4201
PTRACE_O_TRACEFORK, PTRACE_O_TRACEVFORK, PTRACE_O_TRACEEXEC, PTRACE_O_TRACEEXIT = 2, 4, 16, 64
PTRACE_O_EXITKILL = 1 << 20
EVENT_FORK, EVENT_VFORK, EVENT_EXIT = 1, 2, 6
WALL = 0x40000000

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
libc.ptrace.restype = ctypes.c_long


def patterns():
    found = []
    for text in (KEY, KEY.upper()):
        for encoding in ("ascii", "utf-16-le"):
            found.append((f"{text} ({encoding})", text.encode(encoding)))
    return found


def debug_rendering(text):
    """A string as Wine's debugstr_a and debugstr_w show it."""
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return [f'"{escaped}"'.encode("ascii"), f'L"{escaped}"'.encode("ascii")]


def quoted(word):
    return f'"{word}"' if " " in word or not word else word


def wine_forms(pid):
    """What Wine keeps of the command line: where its Unix arguments lie, and the byte forms of
    its own copies of them, by the mapping they may lie in (None: any)."""
    with open(f"/proc/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    # Fields 48 and 49 of stat (arg_start, arg_end), counted from the state, the third.
    arguments = (int(fields[48 - 3]), int(fields[49 - 3]))
    with open(f"/proc/{pid}/cmdline", "rb") as line:
        unix = line.read().rstrip(b"\0").split(b"\0")
    first = next(index for index, word in enumerate(unix) if word.lower().endswith(b".exe"))
    words = [word.decode() for word in unix[first:]]
    line = f'"{words[0]}" ' + " ".join(quoted(word) for word in words[1:])
    wide_line = line.encode("utf-16-le")
    forms = {
        "[heap]": ["\0".join(words).encode("utf-16-le"), wide_line],
        None: debug_rendering(line),
    }
    return arguments, forms


def inside(data, place, length, form):
    """Whether the hit of `length` bytes at `place` lies in a whole copy of `form`."""
    start = data.find(form, max(0, place + length - len(form)))
    return 0 <= start <= place and place + length <= start + len(form)


def in_tail(data, place, pattern, form):
    """Whether the hit at `place` begins the rest of a copy of `form`: every byte from the hit to
    the end of `form` is there, as in a chunk whose head a later allocation has taken over."""
    offset = form.find(pattern)
    while offset >= 0:
        if data[place:place + len(form) - offset] == form[offset:]:
            return True
        offset = form.find(pattern, offset + 1)
    return False


def regions(pid):
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split()
            start, end = (int(part, 16) for part in fields[0].split("-"))
            name = fields[5] if len(fields) > 5 else ""
            if fields[1].startswith("r") and name not in ("[vvar]", "[vsyscall]"):
                yield start, end, name


def search(pid, found, wines):
    arguments, forms = wine_forms(pid)
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as memory:
        for start, end, name in regions(pid):
            try:
                memory.seek(start)
                data = memory.read(end - start)
            except OSError:
                continue
            allowed = forms.get(name, []) + forms[None]
            for label, pattern in patterns():
                place = data.find(pattern)
                while place >= 0:
                    address = start + place
                    if arguments[0] <= address and address + len(pattern) <= arguments[1]:
                        wines.append(label)
                    elif not any(inside(data, place, len(pattern), form) for form in allowed) and not (
                        name == "[heap]"
                        and any(in_tail(data, place, pattern, form) for form in forms["[heap]"])
                    ):
                        where = f"{address:#x} in {name or '[anonymous]'} {start:#x}-{end:#x}"
                        context = data[max(0, place - 48):place + len(pattern) + 16]
                        found.append(f"{label} at {where} (process {pid}): {context!r}")
                    place = data.find(pattern, place + 1)


def traced_run(command, environment, folder):
    """Runs `command` and every process it forks to their exits; returns the exit code of the
    first, the hits in the memory of those that ran the tool, and the hits left to Wine."""
    found, wines, searched = [], [], []
    child = os.fork()
    if child == 0:
        try:
            os.chdir(folder)
            stdin = os.open(os.devnull, os.O_RDONLY)
            os.dup2(stdin, 0)
            out = os.open("out", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(out, 1)
            err = os.open("err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            os.dup2(err, 2)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execvpe(command[0], command, environment)
        finally:
            os._exit(126)
    _, status = os.waitpid(child, WALL)
    options = (PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC |
               PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)
    libc.ptrace(PTRACE_SETOPTIONS, child, None, options)
    traced, started, exit_code = {child}, {child}, None
    stopped, passed = child, 0
    while traced:
        if stopped is not None:
            libc.ptrace(PTRACE_CONT, stopped, None, passed)
        passed = 0
        stopped, status = os.waitpid(-1, WALL)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            traced.discard(stopped)
            if stopped == child:
                exit_code = os.waitstatus_to_exitcode(status)
            stopped = None
            continue
        event = status >> 16
        if event == EVENT_EXIT:
            # The tool's own process; Wine's launcher (start.exe) keeps its command line.
            with open(f"/proc/{stopped}/cmdline", "rb") as line:
                words = line.read().lower()
            if b"morvane.exe" in words and b"start.exe" not in words:
                search(stopped, found, wines)
                searched.append(stopped)
        elif event in (EVENT_FORK, EVENT_VFORK):
            message = ctypes.c_ulong()
            libc.ptrace(PTRACE_GETEVENTMSG, stopped, None, ctypes.byref(message))
            traced.add(message.value)
        elif event == 0:
            number = os.WSTOPSIG(status)
            first = stopped not in started
            started.add(stopped)
            traced.add(stopped)
            if number != signal.SIGTRAP and not (first and number == signal.SIGSTOP):
                passed = number
    if not searched:
        found.append("nothing: no process of the tool was seen to exit")
    return exit_code, found, wines


def wine_and_prefix():
    """The Wine and the prefix tools/wine-run.sh would choose, so that the prefix it has made
    and its server are used."""
    chosen = os.environ.get("MORVANE_WINE")
    if chosen:
        wine, kind = chosen, "chosen"
    elif os.access("/usr/lib/wine/wine", os.X_OK) and shutil.which("wine"):
        wine, kind = shutil.which("wine"), "wow64"
    else:
        wine = shutil.which("wine64") or (
            "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else None)
        kind = "win64"
    prefix = os.environ.get("MORVANE_WINEPREFIX") or os.path.join(
        os.environ.get("TMPDIR", "/tmp"), f"morvane-wine-{os.getuid()}-{kind}")
    return wine, prefix


def run_once(tool, wine, environment, given):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "plain"), "wb") as plain:
            plain.write(b"Account PIN: 4711\n" * 300)
        command = [wine, "Z:" + tool.replace("/", "\\"), "encrypt", *given, "-v", VECTOR,
                   "-i", "plain", "-o", "cipher"]
        code, found, wines = traced_run(command, environment, folder)
        with open(os.path.join(folder, "err"), errors="replace") as errors:
            message = errors.read().strip()
        cipher = os.path.join(folder, "cipher")
        written = os.path.getsize(cipher) if os.path.exists(cipher) else 0
    failures = []
    if code != 0 or written == 0:
        failures.append(f"the run failed: exit {code}, {message}")
    if not wines:
        failures.append("the search did not see the key in Wine's Unix arguments: it is blind")
    failures.extend(f"key text at exit: {place}" for place in found)
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tool = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("skipped: reading the tool's memory takes root", file=sys.stderr)
        return SKIP
    wine, prefix = wine_and_prefix()
    if wine is None:
        print("skipped: Wine is not installed", file=sys.stderr)
        return SKIP
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools",
                          "wine-run.sh")
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(name, None)
    # The prefix made and its server started (it lingers after its last program) before the
    # traced runs, so that they fork no server of their own.
    subprocess.run([runner, tool, "--version"], check=True, capture_output=True,
                   env=dict(environment, MORVANE_WINEPREFIX=prefix, MORVANE_WINE=wine))
    failed = False
    for name, given in RUNS:
        failures = run_once(tool, wine, environment, given)
        for failure in failures:
            print(f"{name}: {failure}", file=sys.stderr)
        failed = failed or bool(failures)
        if not failures:
            print(f"{name}: no key text in the memory of morvane.exe at its exit")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
