#!/usr/bin/env python3
"""The Python package against pycryptodome on many short records, each its own CBC chain from
its own vector: per record, morvane.encrypt / morvane.decrypt (one call each) and
DES.new(key, DES.MODE_CBC, iv).encrypt / .decrypt (a new cipher object each, as pycryptodome
needs for a new vector); for all of them at once, morvane.encrypt_many / decrypt_many. Prints
the median microseconds per record of each and the ratios (above 1: morvane is faster).

    PYTHONPATH=<installed tree>/lib/python3/dist-packages bench/records_python.py [RECORDS]

RECORDS defaults to 1,000,000; REPETITIONS (default 3) sets the runs per case. Debian's
python3-pycryptodome provides the peer (as Cryptodome).
"""
import os
import statistics
import sys
import time

from Cryptodome.Cipher import DES

import morvane

KEY_TEXT = "3b3898371520f75e"
KEY = bytes.fromhex(KEY_TEXT)


def timed(run, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    repetitions = int(os.environ.get("REPETITIONS", "3"))
    print("%-26s %12s %12s %12s %8s %8s" % ("case", "morvane us", "pycrypto us", "many us",
                                             "one", "many"))
    for size in (16, 64):
        records = [os.urandom(size) for _ in range(count)]
        vectors = [os.urandom(8) for _ in range(count)]
        texts = [vector.hex() for vector in vectors]
        for direction in ("decrypt", "encrypt"):
            ours = getattr(morvane, direction)
            many = getattr(morvane, direction + "_many")

            def one_each():
                for record, text in zip(records, texts):
                    ours(record, key=KEY_TEXT, iv=text, padding="none")

            def peer():
                for record, vector in zip(records, vectors):
                    getattr(DES.new(KEY, DES.MODE_CBC, iv=vector), direction)(record)

            def all_at_once():
                many(records, key=KEY_TEXT, ivs=texts, padding="none")

            assert many(records[:100], key=KEY_TEXT, ivs=texts[:100], padding="none") == [
                getattr(DES.new(KEY, DES.MODE_CBC, iv=v), direction)(r)
                for r, v in zip(records[:100], vectors[:100])]
            ours_time = timed(one_each, repetitions) / count * 1e6
            peer_time = timed(peer, repetitions) / count * 1e6
            many_time = timed(all_at_once, repetitions) / count * 1e6
            print("%-26s %12.3f %12.3f %12.3f %8.2f %8.2f" % (
                "%d-byte CBC %s" % (size, direction), ours_time, peer_time, many_time,
                peer_time / ours_time, peer_time / many_time))


if __name__ == "__main__":
    main()
