#!/usr/bin/python3
"""Decrypting a column: the SQLite extension in one UPDATE against a Python loop with
pycryptodome over the same rows (SELECT, decrypt and unpad each field, executemany UPDATE, in
one transaction). The table holds ROWS fields of 16 bytes of plain text, encrypted in cbc with
pkcs7 padding (24 bytes each); both sides start from the same in-memory copy, alternating
round by round, and must leave the same column. Prints the median time per row of each and
the ratio (extension / loop: below 1 means the extension is faster).

    bench/sqlite_column.py [ROWS]      default 1000000; RUNS (default 5) the rounds.
    MORVANE_SQLITE names the extension (default build/default/morvane_sqlite.so).
"""
import os
import sqlite3
import statistics
import sys
import time
from pathlib import Path

from Cryptodome.Cipher import DES
from Cryptodome.Util.Padding import unpad

ROOT = Path(__file__).resolve().parents[1]
EXTENSION = os.environ.get("MORVANE_SQLITE", str(ROOT / "build" / "default" / "morvane_sqlite"))
KEY = "3b3898371520f75e"
IV = "f1e2d3c4b5a69788"


def connect():
    connection = sqlite3.connect(":memory:", isolation_level=None)
    connection.enable_load_extension(True)
    connection.load_extension(EXTENSION)
    return connection


def make_table(rows):
    connection = connect()
    connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, f BLOB)")
    connection.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO t (id, f) SELECT i, morvane_encrypt(randomblob(16), ?, ?) FROM n",
        (rows, KEY, IV))
    return connection


def copy_of(base):
    connection = connect()
    base.backup(connection)
    return connection


def with_extension(connection):
    start = time.perf_counter()
    connection.execute("BEGIN")
    connection.execute("UPDATE t SET f = morvane_decrypt(f, ?, ?)", (KEY, IV))
    connection.execute("COMMIT")
    return time.perf_counter() - start


def with_python_loop(connection):
    key = bytes.fromhex(KEY)
    iv = bytes.fromhex(IV)
    start = time.perf_counter()
    connection.execute("BEGIN")
    fields = connection.execute("SELECT id, f FROM t").fetchall()
    connection.executemany("UPDATE t SET f = ? WHERE id = ?", (
        (unpad(DES.new(key, DES.MODE_CBC, iv).decrypt(field), 8), row) for row, field in fields))
    connection.execute("COMMIT")
    return time.perf_counter() - start


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    runs = int(os.environ.get("RUNS", "5"))
    base = make_table(rows)
    ours, theirs = [], []
    for run in range(runs):
        first = copy_of(base)
        second = copy_of(base)
        ours.append(with_extension(first))
        theirs.append(with_python_loop(second))
        if run == 0 and first.execute("SELECT f FROM t ORDER BY id").fetchall() != \
                second.execute("SELECT f FROM t ORDER BY id").fetchall():
            sys.exit("the extension and the loop left different columns")
        first.close()
        second.close()
    ratios = [a / b for a, b in zip(ours, theirs)]
    print("%d rows of 16 bytes (cbc, pkcs7), %d rounds" % (rows, runs))
    print("  extension, one UPDATE        %.3f s  %.2f us a row" % (
        statistics.median(ours), statistics.median(ours) / rows * 1e6))
    print("  Python loop, pycryptodome    %.3f s  %.2f us a row" % (
        statistics.median(theirs), statistics.median(theirs) / rows * 1e6))
    print("  extension / loop             %.3f (%.3f to %.3f)" % (
        statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
