#!/usr/bin/python3
"""Decrypts one column of a partitioned data set on a Dask cluster: CSV files whose column holds
cipher text as base64 or hexadecimal text, one partition a file, each partition decrypted on a
worker with morvane.decrypt_many and written back out under the same name.

    dask_column.py --column card --key-file my.key --iv-file my.iv --out-dir plain/ parts/*.csv
        [--mode cbc] [--feedback-bits 64] [--padding pkcs7|stream|none]
        [--armour base64|hex] [--plain utf-8|hex|base64]
        [--scheduler tcp://HOST:8786 | --workers N]

With --scheduler it runs on that cluster, with --workers N on a cluster of N worker processes
on this machine, and with neither in this one process. The other columns pass through as they
are; an empty cell stays empty. The plain text is written as UTF-8 text (--plain utf-8, the
default) or as hexadecimal or base64 text.

The key never enters the task graph: the tasks carry the paths of the key and vector files, and
each worker reads them when it decrypts a partition, into a buffer it wipes afterwards. Every
worker must therefore see those files (and the input and output folders) at the same paths.
Before any work the workers are asked whether they can use the morvane package and read the
key file; a worker that cannot is named and the run stops. The output is written into a
temporary folder beside --out-dir and renamed to it once every partition is done, so a failed
run leaves no output. Exit 0 when done, 1 when the work failed, 2 for a bad command line.
"""
from __future__ import annotations

import argparse
import base64
import binascii
import glob
import logging
import os
import shutil
import sys
import tempfile
from pathlib import Path
from typing import Optional


class ColumnError(Exception):
    """A failure to report in one line, naming the partition and the row where there is one."""


def read_key_text(path: str) -> bytearray:
    """The first line of a key or vector file, in a buffer the caller wipes."""
    with open(path, "rb") as file:
        text = bytearray(file.read(256))
    end = next((i for i, byte in enumerate(text) if byte in b"\r\n"), len(text))
    del text[end:]
    return text


def wipe(buffer: Optional[bytearray]) -> None:
    if buffer is not None:
        buffer[:] = bytes(len(buffer))


def unarmour(text: str, armour: str) -> bytes:
    if armour == "hex":
        return bytes.fromhex(text)
    return base64.b64decode("".join(text.split()), validate=True)


def armoured(data: bytes, form: str) -> str:
    if form == "hex":
        return data.hex()
    if form == "base64":
        return base64.b64encode(data).decode("ascii")
    return data.decode("utf-8")


def row_failure(partition: str, row: int, error) -> str:
    """The row counted from 1 after the header, and the library's status."""
    return "%s row %d: status %d %s (%s)" % (partition, row + 1, error.code, error.name,
                                              error.meaning)


def decrypt_partition(frame, column: str, key_file: str, iv_file: Optional[str], mode: str,
                      feedback_bits: int, padding: Optional[str], armour: str, plain: str,
                      partition: str):
    """One partition: the column's cells decoded, decrypted with decrypt_many in one call, and
    written back as text. Runs on a worker; everything it needs comes as arguments but the key,
    which it reads from key_file."""
    import morvane

    if len(frame) == 0:
        return frame
    cells = frame[column].tolist()
    filled = [row for row, cell in enumerate(cells) if cell != ""]
    records = []
    for row in filled:
        try:
            records.append(unarmour(cells[row], armour))
        except (ValueError, binascii.Error) as error:
            raise ColumnError("%s row %d: the cell is not %s text (%s)"
                              % (partition, row + 1, armour, error)) from None
    key = iv = None
    try:
        key = read_key_text(key_file)
        iv = read_key_text(iv_file) if iv_file is not None else None
        settings = dict(key=key, iv=iv, mode=mode, feedback_bits=feedback_bits, padding=padding)
        try:
            plain_records = morvane.decrypt_many(records, **settings)
        except morvane.MorvaneError as error:
            # A record's failure names its index; a setting's (the key text) names none.
            if isinstance(error.index, int) and 0 <= error.index < len(filled):
                raise ColumnError(row_failure(partition, filled[error.index], error)) from None
            raise ColumnError("%s: %s" % (partition, error)) from None
    finally:
        wipe(key)
        wipe(iv)
    out = list(cells)
    for row, data in zip(filled, plain_records):
        try:
            out[row] = armoured(data, plain)
        except UnicodeDecodeError:
            raise ColumnError("%s row %d: the plain text is not UTF-8: give --plain hex or "
                              "--plain base64" % (partition, row + 1)) from None
    frame = frame.copy()
    frame[column] = out
    return frame


def check_worker(key_file: str, iv_file: Optional[str]) -> Optional[str]:
    """None when this worker can decrypt: the package and its library load, the key and vector
    files can be read; otherwise what is missing."""
    try:
        import morvane

        morvane.version()
    except Exception as error:  # any failure to import or load is this worker's to report
        return "cannot use the morvane package: %s" % (error,)
    if not hasattr(morvane, "decrypt_many"):
        return "its morvane package has no decrypt_many: install a newer one"
    for path in (key_file, iv_file):
        if path is not None and not os.access(path, os.R_OK):
            return "cannot read %s" % (path,)
    return None


def input_files(patterns: list[str]) -> list[str]:
    files: list[str] = []
    for pattern in patterns:
        found = sorted(glob.glob(pattern)) if glob.has_magic(pattern) else [pattern]
        files.extend(found)
    names = [os.path.basename(path) for path in files]
    if not files:
        raise ColumnError("no input files")
    if len(set(names)) != len(names):
        raise ColumnError("two input files have the same name: the output keeps the names")
    for path in files:
        if not os.path.isfile(path):
            raise ColumnError("%s is not a file" % (path,))
    return [os.path.abspath(path) for path in files]


def decrypted_frame(arguments: argparse.Namespace, files: list[str], key_file: str,
                    iv_file: Optional[str]):
    """The data set as a Dask data frame of one partition a file, with the column decrypted:
    a graph of tasks that carry the key file's path, not the key."""
    import dask.dataframe as dd

    frame = dd.read_csv(files, dtype=str, keep_default_na=False, na_filter=False,
                        blocksize=None)
    if arguments.column not in frame.columns:
        raise ColumnError("the files have no column %r" % (arguments.column,))
    names = [os.path.basename(path) for path in files]
    return frame.map_partitions(
        _decrypt_numbered, arguments.column, key_file, iv_file, arguments.mode,
        arguments.feedback_bits, arguments.padding, arguments.armour, arguments.plain, names,
        meta=frame._meta)


def run(arguments: argparse.Namespace, client=None) -> None:
    import dask

    files = input_files(arguments.inputs)
    key_file = os.path.abspath(arguments.key_file)
    iv_file = os.path.abspath(arguments.iv_file) if arguments.iv_file else None
    out_dir = Path(arguments.out_dir).absolute()
    if out_dir.exists() and any(out_dir.iterdir()):
        raise ColumnError("%s is not empty" % (out_dir,))
    if client is not None:
        problems = client.run(check_worker, key_file, iv_file)
        bad = sorted((worker, problem) for worker, problem in problems.items() if problem)
        if not problems:
            raise ColumnError("the cluster has no workers")
        if bad:
            raise ColumnError("; ".join("worker %s %s" % item for item in bad))
    elif (problem := check_worker(key_file, iv_file)) is not None:
        raise ColumnError(problem)

    names = [os.path.basename(path) for path in files]
    decrypted = decrypted_frame(arguments, files, key_file, iv_file)
    out_dir.parent.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=".%s." % out_dir.name, dir=out_dir.parent))
    umask = os.umask(0o077)
    os.umask(umask)
    os.chmod(staging, 0o777 & ~umask)  # as a folder made by mkdir, not mkdtemp's 0700
    try:
        writes = decrypted.to_csv(str(staging / "*"), index=False, compute=False,
                                  name_function=lambda number: names[number])
        if client is None:
            dask.compute(*writes, scheduler="synchronous")
        else:
            # Every partition's task ends, failed or not, before the folder may go: one still
            # running when another failed would write into it afterwards.
            from distributed import wait

            futures = client.compute(writes)
            wait(futures)
            failed = [future for future in futures if future.status == "error"]
            if failed:
                raise failed[0].exception()
        if out_dir.exists():
            out_dir.rmdir()
        staging.rename(out_dir)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def _decrypt_numbered(frame, column, key_file, iv_file, mode, feedback_bits, padding, armour,
                      plain, names, partition_info=None):
    number = partition_info["number"] if partition_info else 0
    return decrypt_partition(frame, column, key_file, iv_file, mode, feedback_bits, padding,
                             armour, plain, names[number] if number < len(names) else "?")


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Decrypt one column of CSV partitions on a Dask cluster.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="CSV files or patterns")
    parser.add_argument("--column", required=True, help="the column of cipher text")
    parser.add_argument("--key-file", required=True, help="a file whose first line is the key")
    parser.add_argument("--iv-file", help="a file whose first line is the vector")
    parser.add_argument("--out-dir", required=True, help="where the files go, same names")
    parser.add_argument("--mode", default="cbc", choices=["ecb", "cbc", "cfb", "ofb"],
                        type=str.lower)
    parser.add_argument("--feedback-bits", type=int, default=64)
    parser.add_argument("--padding", choices=["pkcs7", "stream", "none"])
    parser.add_argument("--armour", default="base64", choices=["base64", "hex"],
                        help="how the cipher text is written in the cells")
    parser.add_argument("--plain", default="utf-8", choices=["utf-8", "hex", "base64"],
                        help="how the plain text is written")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running scheduler")
    where.add_argument("--workers", type=int, help="start this many worker processes here")
    return parser.parse_args(argv)


def main(argv: list[str]) -> int:
    arguments = parse(argv)
    try:
        import dask  # noqa: F401
        import dask.dataframe  # noqa: F401
    except ImportError as error:
        print("dask_column: Dask is not installed (Debian: python3-dask python3-distributed "
              "python3-pandas): %s" % (error,), file=sys.stderr)
        return 1
    try:
        if arguments.scheduler or arguments.workers:
            from distributed import Client, LocalCluster

            if arguments.scheduler:
                with Client(arguments.scheduler) as client:
                    run(arguments, client)
            else:
                with LocalCluster(n_workers=arguments.workers, threads_per_worker=1,
                                  processes=True, dashboard_address=":0",
                                  silence_logs=logging.ERROR) as cluster, \
                        Client(cluster) as client:
                    run(arguments, client)
        else:
            run(arguments)
    except (ColumnError, OSError) as error:
        print("dask_column: %s" % (error,), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
