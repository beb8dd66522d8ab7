"""The SQLite extension from an installed tree (see run-installed.sh), through Python's sqlite3
module and the sqlite3 shell, against the morvane package's encrypt and decrypt, which give the
tool's bytes."""
import os
import random
import shutil
import sqlite3
import subprocess
from pathlib import Path

import pytest

import morvane

KEY = "3b3898371520f75e"
IV = "f1e2d3c4b5a69788"
OTHER_KEY = "0123456789abcdef"
OTHER_IV = "1234567890abcdef"
ROWS = 10_000
TREE = Path(os.environ.get("MORVANE_TEST_TREE", "/nonexistent"))
EXTENSION = TREE / os.environ.get("MORVANE_SQLITE_DIR", "lib/sqlite3") / "morvane_sqlite"

# mode, feedback bits, padding (None: the tool's default for the mode)
SETTINGS = [
    ("ecb", 64, None), ("cbc", 64, None), ("cfb", 8, None), ("cfb", 24, None),
    ("cfb", 64, None), ("ofb", 8, None), ("ofb", 64, None), ("cbc", 64, "none"),
    ("ofb", 32, "none"),
]


def settings_id(setting):
    mode, bits, padding = setting
    return "%s-%d%s" % (mode, bits, "-" + padding if padding else "")


def connect(path=":memory:"):
    if not TREE.is_dir():
        pytest.skip("not run from an installed tree (run-installed.sh)")
    connection = sqlite3.connect(path, isolation_level=None)
    connection.enable_load_extension(True)
    connection.load_extension(str(EXTENSION))
    connection.enable_load_extension(False)
    return connection


def plain_rows():
    """Fields of every length from 0 to 40 bytes, so that every tail occurs many times."""
    generator = random.Random(28)
    return [bytes(generator.randrange(256) for _ in range(row % 41)) for row in range(ROWS)]


PLAIN = plain_rows()


@pytest.fixture(scope="module", params=SETTINGS, ids=settings_id)
def encrypted_table(request, tmp_path_factory):
    """A database whose table t holds ROWS fields f encrypted by the library one by one, and the
    plain text p beside them."""
    mode, bits, padding = request.param
    iv = None if mode == "ecb" else IV
    path = tmp_path_factory.mktemp("db") / "fields.db"
    with sqlite3.connect(path) as connection:
        connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, f BLOB, p BLOB)")
        connection.executemany("INSERT INTO t (id, f, p) VALUES (?, ?, ?)", (
            (row, morvane.encrypt(plain, key=KEY, iv=iv, mode=mode, feedback_bits=bits,
                                  padding=padding), plain) for row, plain in enumerate(PLAIN)))
    connection.close()
    return path, request.param


def decrypted_column(path):
    with sqlite3.connect(path) as connection:
        return [bytes(field) for (field,) in connection.execute("SELECT f FROM t ORDER BY id")]


def test_an_update_decrypts_every_row_in_python(encrypted_table, tmp_path):
    source, (mode, bits, padding) = encrypted_table
    path = tmp_path / "copy.db"
    shutil.copy(source, path)
    connection = connect(path)
    encrypted = connection.execute(
        "SELECT f FROM t WHERE id < 41 ORDER BY id").fetchall()
    connection.execute("UPDATE t SET f = morvane_decrypt(f, ?, ?, ?, ?, ?)",
                       (KEY, IV, mode, bits, padding))
    connection.close()
    assert decrypted_column(path) == PLAIN
    # and back: the same cipher text as the library's, field by field
    connection = connect(path)
    again = connection.execute(
        "SELECT morvane_encrypt(f, ?, ?, ?, ?, ?) FROM t WHERE id < 41 ORDER BY id",
        (KEY, IV, mode, bits, padding)).fetchall()
    assert again == encrypted


def test_the_sqlite3_shell_decrypts_every_row_with_bound_parameters(encrypted_table, tmp_path):
    source, (mode, bits, padding) = encrypted_table
    path = tmp_path / "copy.db"
    shutil.copy(source, path)
    script = "\n".join([
        ".bail on",
        ".load '%s'" % EXTENSION,
        ".parameter set @key \"'%s'\"" % KEY,
        ".parameter set @iv \"'%s'\"" % IV,
        "UPDATE t SET f = morvane_decrypt(f, @key, @iv, '%s', %d, %s);"
        % (mode, bits, "'%s'" % padding if padding else "NULL"),
        "SELECT count(*) FROM t WHERE f IS NOT p;",
    ])
    done = subprocess.run(["sqlite3", str(path)], input=script, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "0"
    assert decrypted_column(path) == PLAIN


def good_field(plain):
    return morvane.encrypt(plain, key=KEY, iv=IV)


# A column with good rows and bad ones: what a bad row is, and the status it is named by.
BAD_ROWS = [
    ("cut short", good_field(b"sixteen bytes!!!")[:-3], "MV_ERR_NOT_WHOLE_BLOCKS"),
    ("empty", b"", "MV_ERR_NOT_WHOLE_BLOCKS"),
    ("damaged last block", good_field(b"twelve bytes")[:-1] + b"\x00", "MV_ERR_BAD_PADDING"),
    ("another key's", morvane.encrypt(b"eight by", key=OTHER_KEY, iv=IV), "MV_ERR_BAD_PADDING"),
    ("not a BLOB or TEXT", 1234, "BLOB or TEXT"),
]


@pytest.fixture
def column_with_a_bad_row():
    connection = connect()
    connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, f, p BLOB)")
    plain = [b"first row", b"", None, b"the last good row, a little longer"]
    rows = [good_field(text) if text is not None else None for text in plain]
    connection.executemany("INSERT INTO t (id, f) VALUES (?, ?)", enumerate(rows))
    return connection, plain, rows


@pytest.mark.parametrize("name,field,status", BAD_ROWS, ids=[row[0] for row in BAD_ROWS])
def test_a_bad_row_stops_the_update_and_leaves_the_table_as_it_was(
        column_with_a_bad_row, name, field, status):
    connection, _, rows = column_with_a_bad_row
    connection.execute("INSERT INTO t (id, f) VALUES (99, ?)", (field,))
    with pytest.raises(sqlite3.OperationalError) as error:
        connection.execute("UPDATE t SET f = morvane_decrypt(f, ?, ?)", (KEY, IV))
    assert "morvane_decrypt" in str(error.value) and status in str(error.value)
    assert KEY not in str(error.value)
    left = connection.execute("SELECT f FROM t WHERE id < 99 ORDER BY id").fetchall()
    assert [value for (value,) in left] == rows


@pytest.mark.parametrize("name,field,status", BAD_ROWS, ids=[row[0] for row in BAD_ROWS])
def test_or_null_gives_null_for_a_bad_row_and_decrypts_the_rest(
        column_with_a_bad_row, name, field, status):
    connection, plain, _ = column_with_a_bad_row
    connection.execute("INSERT INTO t (id, f) VALUES (99, ?)", (field,))
    connection.execute("UPDATE t SET p = morvane_decrypt_or_null(f, ?, ?)", (KEY, IV))
    got = connection.execute("SELECT p FROM t ORDER BY id").fetchall()
    assert [value for (value,) in got] == plain + [None]
    bad = connection.execute("SELECT id FROM t WHERE f IS NOT NULL AND p IS NULL").fetchall()
    assert bad == [(99,)]


# Settings that are wrong for every row: an error from both functions, never a column of NULLs.
BAD_SETTINGS = [
    ("key not hex", ("zz98371520f75e00", IV), "ERR_KEY_NOT_HEX"),
    ("key too short", ("3b38", IV), "ERR_KEY_TOO_SHORT"),
    ("no key", (None, IV), "ERR_NO_KEY"),
    ("key an integer", (1234567890123456, IV), "the key must be TEXT"),
    ("vector not hex", (KEY, "f1e2d3c4b5a6978g"), "MV_ERR_IV_NOT_HEX"),
    ("no vector in cbc", (KEY, None), "ERR_NO_IV"),
    ("unknown mode", (KEY, IV, "xts"), "the mode must be"),
    ("mode a number", (KEY, IV, 1), "the mode must be"),
    ("padding a number", (KEY, IV, "cbc", 64, 2), "the padding must be"),
    ("width in cbc", (KEY, IV, "cbc", 8), "ERR_BAD_BLOCK_SIZE"),
    ("width not whole bytes", (KEY, IV, "cfb", 12), "ERR_BAD_BLOCK_SIZE"),
    ("width not an integer", (KEY, IV, "cfb", "8"), "feedback_bits must be an integer"),
    ("pkcs7 in cfb", (KEY, IV, "cfb", 8, "pkcs7"), "MV_ERR_BAD_PADDING_CHOICE"),
    ("stream in cbc", (KEY, IV, "cbc", 64, "stream"), "MV_ERR_BAD_PADDING_CHOICE"),
    ("unknown padding", (KEY, IV, "cbc", 64, "zero"), "the padding must be"),
]


@pytest.mark.parametrize("function", ["morvane_decrypt", "morvane_decrypt_or_null",
                                      "morvane_encrypt", "morvane_encrypt_or_null"])
@pytest.mark.parametrize("name,arguments,message", BAD_SETTINGS,
                         ids=[row[0] for row in BAD_SETTINGS])
def test_a_wrong_setting_is_an_error_naming_it(function, name, arguments, message):
    connection = connect()
    field = good_field(b"a field")
    marks = ", ".join("?" * (1 + len(arguments)))
    with pytest.raises(sqlite3.OperationalError) as error:
        connection.execute("SELECT %s(%s)" % (function, marks), (field,) + arguments)
    assert str(error.value).startswith(function + ": ") and message in str(error.value)
    for text in arguments:
        if isinstance(text, str) and len(text) == 16:
            assert text not in str(error.value)


def test_each_row_gets_its_own_key_and_vector():
    # The cipher kept from the row before must not serve a row with another key or vector.
    connection = connect()
    connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, f BLOB, k TEXT, v TEXT)")
    rows = [(KEY, IV), (KEY, OTHER_IV), (OTHER_KEY, OTHER_IV), (OTHER_KEY, IV), (KEY, IV)]
    plain = [b"row %d, long enough for two blocks" % row for row in range(len(rows))]
    connection.executemany("INSERT INTO t (id, f, k, v) VALUES (?, ?, ?, ?)", (
        (row, morvane.encrypt(plain[row], key=key, iv=iv), key, iv)
        for row, (key, iv) in enumerate(rows)))
    got = connection.execute("SELECT morvane_decrypt(f, k, v) FROM t ORDER BY id").fetchall()
    assert [value for (value,) in got] == plain
    # a constant key, the vector in the column
    got = connection.execute("SELECT morvane_decrypt_or_null(f, ?, v) FROM t ORDER BY id",
                             (KEY,)).fetchall()
    assert [value for (value,) in got] == [plain[0], plain[1], None, None, plain[4]]


@pytest.mark.parametrize("sql,expected", [
    # NULL in gives NULL out, whatever the settings
    ("SELECT morvane_decrypt(NULL, '%s', '%s')" % (KEY, IV), None),
    ("SELECT morvane_encrypt_or_null(NULL, NULL, NULL, 'xts')", None),
    # TEXT is taken as its UTF-8 bytes; the result is a BLOB
    ("SELECT morvane_encrypt('Grüße', '%s', '%s')" % (KEY, IV),
     morvane.encrypt("Grüße".encode(), key=KEY, iv=IV)),
    ("SELECT CAST(morvane_decrypt(morvane_encrypt('Grüße', '%s', '%s'), '%s', '%s') AS TEXT)"
     % (KEY, IV, KEY, IV), "Grüße"),
    # no data: one block of padding in cbc, nothing in cfb
    ("SELECT length(morvane_encrypt(x'', '%s', '%s'))" % (KEY, IV), 8),
    ("SELECT typeof(morvane_encrypt(x'', '%s', '%s', 'cfb', 8))" % (KEY, IV), "blob"),
    # ecb uses no vector: one given is ignored, as the tool ignores it
    ("SELECT morvane_encrypt('8 bytes!', '%s', '%s', 'ECB') = "
     "morvane_encrypt('8 bytes!', '%s', NULL, 'ecb')" % (KEY, IV, KEY), 1),
    # the FIPS 81 sample, as the demo prints it
    ("SELECT hex(morvane_encrypt('Now is the time for all ', '%s', '%s', 'cfb', 8))"
     % (OTHER_KEY, OTHER_IV), "F31FDA07011462EE187F43D80A7CD9B5B0D290DA6E5B9A87"),
    ("SELECT hex(morvane_encrypt('Now is the time for all ', '%s', '%s', 'cbc', 64, 'none'))"
     % (OTHER_KEY, OTHER_IV), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"),
])
def test_values(sql, expected):
    assert connect().execute(sql).fetchone()[0] == expected


def test_the_shell_names_the_status_of_a_bad_row(tmp_path):
    path = tmp_path / "bad.db"
    with sqlite3.connect(path) as connection:
        connection.execute("CREATE TABLE t (f BLOB)")
        connection.execute("INSERT INTO t VALUES (?)", (good_field(b"x")[:5],))
    connection.close()
    script = ".load '%s'\n.parameter set @key \"'%s'\"\n.parameter set @iv \"'%s'\"\n" \
             "UPDATE t SET f = morvane_decrypt(f, @key, @iv);\n" % (EXTENSION, KEY, IV)
    done = subprocess.run(["sqlite3", "-bail", str(path)], input=script, capture_output=True,
                          text=True)
    assert done.returncode != 0
    assert "morvane_decrypt: status 207 MV_ERR_NOT_WHOLE_BLOCKS" in done.stderr
