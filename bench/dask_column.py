#!/usr/bin/python3
"""examples/dask_column.py on a distributed.LocalCluster of 4 worker processes against one of 1
worker: RECORDS records of 16 bytes of plain text (cbc, pkcs7, base64 in the cells) in
PARTITIONS CSV files, decrypted and written back out. Both clusters are started first and stay
up; the runs alternate, RUNS rounds, and each must write the same files. Prints the median
seconds of each, the records a second and the speed-up (1 worker's time over 4 workers'), with
its range. Run it on 4 cores of its own, so that the 4 workers have one each:

    taskset -c 4-7 bench/dask_column.py [RECORDS [PARTITIONS]]   default 4000000 and 16

The morvane package (with decrypt_many) must be importable: PYTHONPATH names an installed
tree's lib/python3/dist-packages. TMPDIR picks the folder for the files.
"""
import base64
import csv
import filecmp
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
sys.path.insert(0, str(EXAMPLES))
# The workers import the example's functions by name, as a cluster whose workers have it.
os.environ["PYTHONPATH"] = os.pathsep.join(
    [str(EXAMPLES)] + ([os.environ["PYTHONPATH"]] if os.environ.get("PYTHONPATH") else []))

import logging  # noqa: E402

import dask_column  # noqa: E402
import morvane  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

KEY = "3b3898371520f75e"
IV = "f1e2d3c4b5a69788"


def write_partitions(folder, records, partitions):
    files = []
    per_file = -(-records // partitions)
    for partition in range(partitions):
        first = partition * per_file
        count = max(0, min(per_file, records - first))
        plain = [b"%016d" % (first + row) for row in range(count)]
        cipher = morvane.encrypt_many(plain, key=KEY, iv=IV)
        path = folder / ("part-%02d.csv" % partition)
        with open(path, "w", newline="") as file:
            writer = csv.writer(file)
            writer.writerow(["id", "card"])
            writer.writerows((first + row, base64.b64encode(text).decode("ascii"))
                             for row, text in enumerate(cipher))
        files.append(str(path))
    return files


def one_run(client, files, work, name):
    out = work / name
    arguments = dask_column.parse(["--column", "card", "--key-file", str(work / "my.key"),
                                   "--iv-file", str(work / "my.iv"), "--out-dir", str(out)]
                                  + files)
    start = time.perf_counter()
    dask_column.run(arguments, client)
    return time.perf_counter() - start, out


def main():
    records = int(sys.argv[1]) if len(sys.argv) > 1 else 4_000_000
    partitions = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    runs = int(os.environ.get("RUNS", "3"))
    work = Path(tempfile.mkdtemp(prefix="morvane-dask-"))
    try:
        (work / "my.key").write_text(KEY + "\n")
        (work / "my.iv").write_text(IV + "\n")
        (work / "parts").mkdir()
        files = write_partitions(work / "parts", records, partitions)
        times = {1: [], 4: []}
        with LocalCluster(n_workers=1, threads_per_worker=1, dashboard_address=":0",
                          silence_logs=logging.ERROR) as one, \
                LocalCluster(n_workers=4, threads_per_worker=1, dashboard_address=":0",
                             silence_logs=logging.ERROR) as four, \
                Client(one) as client_one, Client(four) as client_four:
            for run in range(runs):
                seconds_one, out_one = one_run(client_one, files, work, "one")
                seconds_four, out_four = one_run(client_four, files, work, "four")
                names = sorted(os.listdir(out_one))
                match, mismatch, errors = filecmp.cmpfiles(out_one, out_four, names,
                                                           shallow=False)
                if mismatch or errors or len(names) != partitions:
                    sys.exit("1 worker and 4 workers wrote different files: %s" % (
                        mismatch + errors))
                shutil.rmtree(out_one)
                shutil.rmtree(out_four)
                times[1].append(seconds_one)
                times[4].append(seconds_four)
        speed_ups = [a / b for a, b in zip(times[1], times[4])]
        print("%d records of 16 bytes (cbc, pkcs7, base64) in %d CSV files, %d rounds"
              % (records, partitions, runs))
        for workers in (1, 4):
            median = statistics.median(times[workers])
            print("  %d worker%s  %.2f s  %.0f records/s" % (
                workers, "" if workers == 1 else "s", median, records / median))
        print("  speed-up   %.2f (%.2f to %.2f)" % (
            statistics.median(speed_ups), min(speed_ups), max(speed_ups)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
