#!/usr/bin/env python3
"""The Python package beside the C library it calls, and beside pycryptodome, on the same data:

- ``decrypt`` (and ``encrypt``) of one large buffer, 100 MiB by default, in cbc and ecb with the
  default padding: ``morvane.decrypt`` against the C stream, ``mv_stream_open``,
  ``mv_stream_update`` over all of it and ``mv_stream_final`` into an output buffer made
  beforehand, called once each (through ctypes, a microsecond of the time), so that the C side
  is the library's own work and the rest of the Python side is what the package adds;
- ``Cipher.reset`` and ``Cipher.decrypt`` of an 8-byte CBC record, against pycryptodome's
  nearest equivalent, a new ``DES.new(key, DES.MODE_CBC, iv)`` and its ``decrypt``.

The large buffers are also run through the C stream into an output buffer made for each run
(the pages a new result needs, which a bytes object returned must be, cost about as much as the
stream here). The cases run interleaved, REPETITIONS rounds (default 7); it prints the medians
and the ratios (Python's time over C's for the large buffers, where 1 would be no cost added;
pycryptodome's time over morvane's for the records, above 1: morvane is faster).

    PYTHONPATH=bindings/python taskset -c 7 bench/python_vs_c.py [MIB] [RECORDS]

Debian's python3-pycryptodome provides the peer (as Cryptodome).
"""
import ctypes
import os
import statistics
import sys
import time

from Cryptodome.Cipher import DES

import morvane
from morvane._library import library

KEY_TEXT = "3b3898371520f75e"
IV_TEXT = "f1e2d3c4b5a69788"
KEY = bytes.fromhex(KEY_TEXT)
IV = bytes.fromhex(IV_TEXT)
MODES = {"ecb": 0, "cbc": 1}
DIRECTIONS = {"decrypt": 0, "encrypt": 1}


def c_stream(direction, mode, data, out):
    """The library's stream over all of ``data`` into ``out``: open, one update, final."""
    lib = library()
    handle = ctypes.c_void_p()
    code = lib.mv_stream_open(ctypes.byref(handle), DIRECTIONS[direction], MODES[mode], 64, 0,
                              0, 0, KEY_TEXT.encode() + b"\0", IV_TEXT.encode() + b"\0")
    assert code == 0, code
    written, tail = ctypes.c_size_t(), ctypes.c_size_t()
    base = ctypes.addressof(out)
    code = lib.mv_stream_update(handle, base, len(out), ctypes.byref(written), data, len(data))
    assert code == 0, code
    code = lib.mv_stream_final(handle, base + written.value, len(out) - written.value,
                               ctypes.byref(tail))
    assert code == 0, code
    lib.mv_stream_close(handle)
    return written.value + tail.value


def once(run):
    """Seconds for one run; what it returns is freed after the clock stops, as a caller would
    free it later."""
    start = time.perf_counter()
    kept = run()
    seconds = time.perf_counter() - start
    del kept
    return seconds


def large_cases(mebibytes):
    plain = os.urandom(mebibytes << 20)
    out = (ctypes.c_char * (len(plain) + 16 + 8192))()
    for mode in ("cbc", "ecb"):
        iv = None if mode == "ecb" else IV_TEXT
        cipher_text = morvane.encrypt(plain, key=KEY_TEXT, iv=iv, mode=mode)
        inputs = {"decrypt": cipher_text, "encrypt": plain}
        for direction in ("decrypt", "encrypt"):
            data = inputs[direction]
            ours = getattr(morvane, direction)
            expected = cipher_text if direction == "encrypt" else plain
            assert ours(data, key=KEY_TEXT, iv=iv, mode=mode) == expected
            size = c_stream(direction, mode, data, out)
            assert out.raw[:size] == expected
            yield ("%s %d MiB %s" % (direction, mebibytes, mode),
                   lambda: ours(data, key=KEY_TEXT, iv=iv, mode=mode),
                   lambda: c_stream(direction, mode, data, out),
                   lambda: new_buffer_stream(direction, mode, data, len(out)))


def new_buffer_stream(direction, mode, data, room):
    """The C stream into an output buffer made for the call, as a program that returns a new
    buffer makes it: its pages are first touched by the stream."""
    out = (ctypes.c_char * room)()
    c_stream(direction, mode, data, out)
    return out


def record_case(count):
    records = [os.urandom(8) for _ in range(count)]
    cipher = morvane.Cipher("cbc", key=KEY_TEXT, iv=IV_TEXT)
    reset, decrypt = cipher.reset, cipher.decrypt

    def ours():
        for record in records:
            reset()
            decrypt(record)

    def peer():
        for record in records:
            DES.new(KEY, DES.MODE_CBC, iv=IV).decrypt(record)

    for record in records[:100]:
        reset()
        assert decrypt(record) == DES.new(KEY, DES.MODE_CBC, iv=IV).decrypt(record)
    return ours, peer


def main():
    mebibytes = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    repetitions = int(os.environ.get("REPETITIONS", "7"))
    print("%-26s %10s %10s %8s %14s %8s" % ("case", "Python ms", "C ms", "Python/C",
                                            "C new out ms", "Python/C"))
    for name, python, c, c_new in large_cases(mebibytes):
        times = {"python": [], "c": [], "c_new": []}
        for _ in range(repetitions):
            times["python"].append(once(python))
            times["c"].append(once(c))
            times["c_new"].append(once(c_new))
        python_ms, c_ms, new_ms = (statistics.median(times[side]) * 1e3
                                   for side in ("python", "c", "c_new"))
        print("%-26s %10.1f %10.1f %8.2f %14.1f %8.2f" % (name, python_ms, c_ms, python_ms / c_ms,
                                                         new_ms, python_ms / new_ms))
    print("%-26s %10s %10s %8s" % ("case", "morvane us", "pycrypto us", "speed-up"))
    ours, peer = record_case(count)
    times = {"ours": [], "peer": []}
    for _ in range(repetitions):
        times["ours"].append(once(ours))
        times["peer"].append(once(peer))
    ours_us, peer_us = (statistics.median(times[side]) / count * 1e6 for side in ("ours", "peer"))
    print("%-26s %10.3f %10.3f %8.2f" % ("Cipher reset + 8-byte decrypt", ours_us, peer_us,
                                         peer_us / ours_us))


if __name__ == "__main__":
    main()
