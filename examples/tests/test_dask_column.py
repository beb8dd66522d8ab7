"""examples/dask_column.py on a real distributed.LocalCluster of two worker processes against a
one-process run, from an installed tree (tools/pytest-installed.sh). Skipped when Dask is not
installed."""
import base64
import csv
import os
import pickle
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip(
    "distributed", reason="Dask is not installed (Debian: python3-distributed)")
pytest.importorskip("dask.dataframe",
                    reason="Dask's data frames are not installed (Debian: python3-dask "
                           "python3-pandas)")

import morvane  # noqa: E402

EXAMPLES = Path(os.environ.get("MORVANE_EXAMPLES", Path(__file__).resolve().parents[1]))
EXAMPLE = EXAMPLES / "dask_column.py"
sys.path.insert(0, str(EXAMPLES))
import dask_column  # noqa: E402

KEY = "3b3898371520f75e"
IV = "f1e2d3c4b5a69788"

if not hasattr(morvane, "decrypt_many"):
    pytest.skip("this morvane package has no decrypt_many", allow_module_level=True)


def plain_text(partition, row):
    if row % 7 == 3:
        return None  # an empty cell
    return ("card %d-%d %s" % (partition, row, "Grüße " * (row % 5))).encode()


def armour(data, form):
    return data.hex() if form == "hex" else base64.b64encode(data).decode("ascii")


def write_partitions(folder, settings, rows=(40, 0, 113, 7), damage=None):
    """CSV files part-N.csv with an id, a name and the cipher text of the plain text; `damage`
    (partition, row, cell) puts another cell in one place."""
    mode, bits, padding, form = settings
    folder.mkdir()
    iv = None if mode == "ecb" else IV
    for partition, count in enumerate(rows):
        with open(folder / ("part-%d.csv" % partition), "w", newline="") as file:
            writer = csv.writer(file)
            writer.writerow(["id", "name", "card"])
            for row in range(count):
                plain = plain_text(partition, row)
                cell = "" if plain is None else armour(
                    morvane.encrypt(plain, key=KEY, iv=iv, mode=mode, feedback_bits=bits,
                                    padding=padding), form)
                if damage is not None and damage[:2] == (partition, row):
                    cell = damage[2]
                writer.writerow([row, "name, with a comma %d" % row, cell])
    return sorted(str(path) for path in folder.glob("*.csv"))


def key_files(folder, key=KEY):
    (folder / "my.key").write_text(key + "\n")
    (folder / "my.iv").write_text(IV + "\n")
    os.chmod(folder / "my.key", 0o600)
    return str(folder / "my.key"), str(folder / "my.iv")


def run_example(files, out_dir, key_file, iv_file, settings, where=()):
    mode, bits, padding, form = settings
    arguments = [sys.executable, str(EXAMPLE), "--column", "card", "--key-file", key_file,
                 "--out-dir", str(out_dir), "--mode", mode, "--feedback-bits", str(bits),
                 "--armour", form] + (["--iv-file", iv_file] if mode != "ecb" else []) + \
        (["--padding", padding] if padding else []) + list(where) + files
    return subprocess.run(arguments, capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as two_workers:
        yield two_workers.scheduler_address


# mode, feedback bits, padding, armour of the cipher text
SETTINGS = [("cbc", 64, None, "base64"), ("cfb", 8, None, "hex"), ("ofb", 64, None, "base64"),
            ("ecb", 64, None, "hex"), ("cbc", 64, "none", "base64")]


@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: "-".join(map(str, s)))
def test_two_workers_write_what_one_process_writes(cluster, tmp_path, settings):
    files = write_partitions(tmp_path / "parts", settings)
    key_file, iv_file = key_files(tmp_path)
    one = run_example(files, tmp_path / "one", key_file, iv_file, settings)
    assert one.returncode == 0, one.stderr
    two = run_example(files, tmp_path / "two", key_file, iv_file, settings,
                      ["--scheduler", cluster])
    assert two.returncode == 0, two.stderr
    names = sorted(os.listdir(tmp_path / "one"))
    assert names == ["part-%d.csv" % n for n in range(4)] == sorted(os.listdir(tmp_path / "two"))
    for name in names:
        assert (tmp_path / "one" / name).read_bytes() == (tmp_path / "two" / name).read_bytes()
    # and what they wrote is the plain text, the other columns as they were
    with open(tmp_path / "two" / "part-2.csv", newline="") as file:
        rows = list(csv.DictReader(file))
    assert len(rows) == 113
    for row in rows:
        plain = plain_text(2, int(row["id"]))
        assert row["card"] == ("" if plain is None else plain.decode())
        assert row["name"] == "name, with a comma %s" % row["id"]


def test_workers_starts_a_cluster_of_its_own(tmp_path):
    settings = SETTINGS[0]
    files = write_partitions(tmp_path / "parts", settings, rows=(20, 30))
    key_file, iv_file = key_files(tmp_path)
    one = run_example(files, tmp_path / "one", key_file, iv_file, settings)
    two = run_example(files, tmp_path / "two", key_file, iv_file, settings, ["--workers", "2"])
    assert one.returncode == 0 and two.returncode == 0, one.stderr + two.stderr
    for name in ("part-0.csv", "part-1.csv"):
        assert (tmp_path / "one" / name).read_bytes() == (tmp_path / "two" / name).read_bytes()


def test_the_task_graph_carries_the_key_files_path_not_the_key(tmp_path):
    settings = SETTINGS[0]
    files = write_partitions(tmp_path / "parts", settings, rows=(3, 3))
    key_file, iv_file = key_files(tmp_path)
    arguments = dask_column.parse(["--column", "card", "--key-file", key_file, "--iv-file",
                                   iv_file, "--out-dir", str(tmp_path / "out")] + files)
    frame = dask_column.decrypted_frame(arguments, files, key_file, iv_file)
    import cloudpickle

    graph = cloudpickle.dumps(dict(frame.__dask_graph__()), protocol=pickle.HIGHEST_PROTOCOL)
    assert key_file.encode() in graph
    for secret in (KEY, KEY.upper(), bytes.fromhex(KEY)):
        assert (secret.encode() if isinstance(secret, str) else secret) not in graph


@pytest.fixture
def cluster_with_a_worker_without_the_library(tmp_path):
    """One good worker and one started as on another machine with `dask worker`, whose
    morvane package finds no libmorvane."""
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as good, \
            distributed.Client(good) as client:
        environment = dict(os.environ, MORVANE_LIBRARY=str(tmp_path / "no-libmorvane.so"))
        command = ([shutil.which("dask"), "worker"] if shutil.which("dask") else
                   [sys.executable, "-m", "distributed.cli.dask_worker"])
        worker = subprocess.Popen(command + [good.scheduler_address, "--nworkers", "1",
                                             "--nthreads", "1", "--no-dashboard"],
                                  env=environment, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            client.wait_for_workers(2, timeout=60)
            yield good.scheduler_address
        finally:
            worker.terminate()
            worker.wait(timeout=30)


# What goes wrong, where, and what the one line must say. Each run ends with exit 1 and no output.
FAILURES = [
    ("a worker without the library", None, "worker tcp://", "cannot use the morvane package"),
    ("a bad row", (2, 5, base64.b64encode(b"seven b").decode()), "part-2.csv row 6",
     "MV_ERR_NOT_WHOLE_BLOCKS"),
    ("a damaged last block", (0, 9, base64.b64encode(bytes(16)).decode()), "part-0.csv row 10",
     "MV_ERR_BAD_PADDING"),
    ("a cell that is not base64", (3, 1, "not base64!"), "part-3.csv row 2",
     "is not base64 text"),
    ("no key file", None, "cannot read", "missing.key"),
    ("key text that is not hex", None, "part-0.csv: ", "ERR_KEY_NOT_HEX"),
]


@pytest.mark.parametrize("name,damage,where,message", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failure_is_named_and_leaves_no_output(request, cluster, tmp_path, name, damage,
                                                 where, message):
    settings = SETTINGS[0]
    files = write_partitions(tmp_path / "parts", settings, damage=damage)
    key_file, iv_file = key_files(tmp_path)
    scheduler = cluster
    if name == "a worker without the library":
        scheduler = request.getfixturevalue("cluster_with_a_worker_without_the_library")
    if name == "no key file":
        key_file = str(tmp_path / "missing.key")
    if name == "key text that is not hex":
        key_file, _ = key_files(tmp_path, key="3b38983715zzf75e")
    done = run_example(files, tmp_path / "out", key_file, iv_file, settings,
                       ["--scheduler", scheduler])
    assert done.returncode == 1
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("dask_column: ") and where in last and message in last, done.stderr
    assert KEY not in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["my.iv", "my.key", "parts"]
