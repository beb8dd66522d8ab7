"""The morvane package against openssl enc and the morvane tool, from an installed tree (see
run-installed.sh, which moves the tree and clears the environment first)."""
import os
import random
import subprocess
import sys
from pathlib import Path

import pytest

import morvane

KEY = "3b3898371520f75e"
IV = "f1e2d3c4b5a69788"
SOURCE = Path(__file__).resolve().parents[3]
TOOL = os.environ.get("MORVANE_TOOL", str(SOURCE / "build" / "default" / "morvane"))


def data_of(length, seed=None):
    generator = random.Random(length if seed is None else seed)
    return bytes(generator.randrange(256) for _ in range(length))


def openssl(arguments, data):
    """openssl's output, with the legacy provider where DES lives in OpenSSL 3."""
    for providers in ([], ["-provider", "legacy", "-provider", "default"]):
        done = subprocess.run(["openssl"] + arguments + providers, input=data,
                              capture_output=True)
        if done.returncode == 0:
            return done.stdout
    pytest.fail("openssl %s failed: %s" % (" ".join(arguments), done.stderr.decode()))


def tool(arguments, data, tmp_path):
    source = tmp_path / "in"
    target = tmp_path / "out"
    source.write_bytes(data)
    subprocess.run([TOOL] + arguments + ["--key", KEY, "--iv", IV, "-i", str(source), "-o",
                                         str(target)], check=True, capture_output=True)
    return target.read_bytes()


def test_the_library_is_the_one_beside_the_package():
    tree = os.environ.get("MORVANE_TEST_TREE")
    if tree is None:
        pytest.skip("not run from an installed tree")
    assert "MORVANE_LIBRARY" not in os.environ
    assert Path(morvane.library_file()).resolve().is_relative_to(Path(tree).resolve())
    assert Path(morvane.__file__).resolve().is_relative_to(Path(tree).resolve())


@pytest.mark.parametrize("length", [0, 1, 7, 8, 9, 100, 1037])
def test_encrypt_is_openssl_des_cbc_and_decrypt_reverses_it(length):
    data = data_of(length)
    expected = openssl(["enc", "-des-cbc", "-K", KEY, "-iv", IV], data)
    assert morvane.encrypt(data, key=KEY, iv=IV) == expected
    assert morvane.decrypt(expected, key=KEY.encode(), iv=bytearray(IV, "ascii")) == data


@pytest.mark.parametrize("mode,bits,cipher", [("cfb", 8, "des-cfb8"), ("cfb", 64, "des-cfb"),
                                              ("ofb", 64, "des-ofb"), ("ecb", 64, "des-ecb")])
def test_the_default_tails_are_openssls(mode, bits, cipher):
    data = data_of(29)
    arguments = ["enc", "-" + cipher, "-K", KEY] + ([] if mode == "ecb" else ["-iv", IV])
    iv = None if mode == "ecb" else IV
    assert morvane.encrypt(data, key=KEY, iv=iv, mode=mode, feedback_bits=bits) == openssl(
        arguments, data)


@pytest.mark.parametrize("mode", ["cfb", "ofb"])
@pytest.mark.parametrize("bits", [8, 24, 40, 56, 64])
@pytest.mark.parametrize("length", [1, 13, 333])
def test_cfb_and_ofb_at_odd_lengths_equal_the_tool(tmp_path, mode, bits, length):
    data = data_of(length, seed=bits)
    ours = morvane.encrypt(data, key=KEY, iv=IV, mode=mode, feedback_bits=bits)
    assert ours == tool(["encrypt", "-m", mode, "--block-size", str(bits)], data, tmp_path)
    assert morvane.decrypt(ours, key=KEY, iv=IV, mode=mode, feedback_bits=bits) == data


@pytest.mark.parametrize("mode", ["ecb", "cbc", "cfb", "ofb"])
def test_padding_none_with_buffer_size_100_equals_the_tool(tmp_path, mode):
    data = data_of(1037)
    iv = None if mode == "ecb" else IV
    ours = morvane.encrypt(data, key=KEY, iv=iv, mode=mode, padding="none", buffer_size=100)
    arguments = ["encrypt", "-m", mode, "--padding", "none", "--buffer-size", "100"]
    assert ours == tool(arguments, data, tmp_path)
    # The last 4 bytes of each record of 100 were copied as they were.
    assert ours[96:100] == data[96:100]


def test_stream_in_pieces_equals_one_run():
    data = data_of(5000)
    whole = morvane.encrypt(data, key=KEY, iv=IV, buffer_size=64)
    for piece in (1, 7, 100, 4096):
        with morvane.Stream("encrypt", key=KEY, iv=IV, buffer_size=64) as stream:
            out = b"".join(stream.update(data[at:at + piece])
                           for at in range(0, len(data), piece))
            out += stream.final()
        assert out == whole, piece


def test_cipher_call_by_call_equals_one_run():
    data = data_of(1000)
    with morvane.Cipher("cbc", key=KEY, iv=IV, buffer_size=100) as cipher:
        one_run = cipher.encrypt(data)
        cipher.reset()
        # Calls of whole records carry the chain on, as a program's calls did.
        by_call = b"".join(cipher.encrypt(data[at:at + 300]) for at in range(0, 1000, 300))
        cipher.reset()
        assert cipher.decrypt(one_run) == data
    assert by_call == one_run
    assert one_run == morvane.encrypt(data, key=KEY, iv=IV, padding="none", buffer_size=100)


# Every way in that reads key and vector text as the tool does, exactly 16 digits.
EXACT_CALLS = {
    "encrypt": lambda key, iv: morvane.encrypt(b"data", key=key, iv=iv),
    "decrypt, buffer 64": lambda key, iv: morvane.decrypt(bytes(16), key=key, iv=iv,
                                                          buffer_size=64, padding="none"),
    "stream": lambda key, iv: morvane.Stream("encrypt", key=key, iv=iv).final(),
    "encrypt_many": lambda key, iv: morvane.encrypt_many([b"a", b"b"], key=key, iv=iv)[0],
    "decrypt_many, ivs": lambda key, iv: morvane.decrypt_many([bytes(8)], key=key, ivs=[iv],
                                                              padding="none")[0],
}


@pytest.mark.parametrize("key,iv,name", [
    ("0123456789abcdeg", IV, "ERR_KEY_NOT_HEX"),
    ("0123", IV, "ERR_KEY_TOO_SHORT"),
    (KEY + "zz!!", IV, "ERR_KEY_NOT_HEX"),
    (KEY + KEY, IV, "ERR_KEY_NOT_HEX"),
    ("xyz", IV, "ERR_KEY_NOT_HEX"),
    (b"\x01" * 7, IV, "ERR_KEY_NOT_HEX"),
    (b"\x01" * 9, IV, "ERR_KEY_NOT_HEX"),
    (KEY.encode() + b"\0zz", IV, "ERR_KEY_NOT_HEX"),
    (KEY, IV + "abcd", "MV_ERR_IV_NOT_HEX"),
    (KEY, IV[:12], "ERR_IV_TOO_SHORT"),
    (KEY, bytes(12), "MV_ERR_IV_NOT_HEX"),
])
@pytest.mark.parametrize("call", list(EXACT_CALLS))
def test_key_and_vector_text_is_exactly_16_digits(call, key, iv, name):
    with pytest.raises(morvane.MorvaneError) as raised:
        EXACT_CALLS[call](key, iv)
    assert raised.value.name == name
    assert "8 raw bytes" in str(raised.value)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("key,iv", [
    (" %s\n" % KEY, "\t%s " % IV),
    (KEY.upper().encode(), bytearray(IV.encode())),
    (bytes.fromhex(KEY), bytes.fromhex(IV)),
    (bytearray.fromhex(KEY), memoryview(bytes.fromhex(IV))),
])
@pytest.mark.parametrize("call", list(EXACT_CALLS))
def test_blanks_around_the_digits_and_8_raw_bytes_are_the_same_key(call, key, iv):
    assert EXACT_CALLS[call](key, iv) == EXACT_CALLS[call](KEY, IV)


def test_a_cipher_reads_key_text_as_the_control_does():
    data = data_of(64)
    with morvane.Cipher("cbc", key=KEY, iv=IV) as plain, \
            morvane.Cipher("cbc", key=KEY + "zz!!", iv=IV + "0000") as longer, \
            morvane.Cipher("cbc", key=bytes.fromhex(KEY), iv=bytes.fromhex(IV)) as raw:
        assert plain.encrypt(data) == longer.encrypt(data) == raw.encrypt(data)
    for key, name in (("0123456789abcdeg", "ERR_KEY_NOT_HEX"), ("0123", "ERR_KEY_TOO_SHORT")):
        with pytest.raises(morvane.MorvaneError) as raised:
            morvane.Cipher("cbc", key=key, iv=IV)
        assert raised.value.name == name
        assert "key text" in raised.value.meaning


@pytest.mark.parametrize("bits", [12, 0, 72])
def test_a_bad_width_reports_the_width_with_the_default_buffer_size(bits):
    for call in (lambda: morvane.encrypt(b"x" * 16, key=KEY, iv=IV, mode="cfb",
                                         feedback_bits=bits),
                 lambda: morvane.Stream("decrypt", key=KEY, iv=IV, mode="ofb",
                                        feedback_bits=bits),
                 lambda: morvane.encrypt_many([b"x"], key=KEY, iv=IV, mode="cfb",
                                              feedback_bits=bits)):
        with pytest.raises(ValueError) as raised:
            call()
        assert raised.value.name == "ERR_BAD_BLOCK_SIZE"


def test_a_bad_vector_is_named_as_the_vectors():
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.encrypt(b"data", key=KEY, iv="f1e2d3c4b5a6978z")
    assert raised.value.name == "MV_ERR_IV_NOT_HEX"


@pytest.mark.parametrize("cut", [1, 3, 8])
def test_truncated_cipher_text_raises(cut):
    cipher_text = morvane.encrypt(data_of(100), key=KEY, iv=IV)
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.decrypt(cipher_text[:-cut], key=KEY, iv=IV)
    # Cut by a whole block, the last block left decrypts to what is almost never padding.
    assert raised.value.name in ("MV_ERR_NOT_WHOLE_BLOCKS", "MV_ERR_BAD_PADDING")
    with pytest.raises(morvane.MorvaneError):
        morvane.decrypt(b"", key=KEY, iv=IV)


def test_settings_the_mode_does_not_take_raise():
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.encrypt(b"x", key=KEY, iv=IV, mode="cfb", feedback_bits=8, padding="pkcs7")
    assert raised.value.name == "MV_ERR_BAD_PADDING_CHOICE"
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.encrypt(b"x", key=KEY, iv=IV, buffer_size=100)
    assert raised.value.name == "MV_ERR_BUFFER_NOT_WHOLE_UNITS"
    with pytest.raises(ValueError):
        morvane.encrypt(b"x", key=KEY, iv=IV, mode="ctr")


def test_key_functions():
    assert morvane.set_parity("0000000000000000") == "0101010101010101"
    assert morvane.is_weak_key("0101010101010101")
    assert morvane.is_weak_key("0000000000000000")
    assert not morvane.is_weak_key("0000000000000000", ignore_parity=False)
    assert not morvane.is_weak_key(KEY)
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.is_weak_key("zz")
    assert raised.value.name == "ERR_KEY_TOO_SHORT"
    key = morvane.random_key()
    assert len(key) == 16 and morvane.set_parity(key) == key
    assert not morvane.is_weak_key(key)
    assert morvane.version() == "1.10"


def test_the_example_writes_a_programs_file_again_as_openssl_would(tmp_path):
    data = data_of(1037)
    (tmp_path / "data.key").write_text(KEY + "\n")
    (tmp_path / "data.iv").write_text(IV + "\n")
    written = tool(["encrypt", "-m", "cbc", "--padding", "none", "--buffer-size", "100"], data,
                   tmp_path)
    (tmp_path / "orders.dat").write_bytes(written)
    subprocess.run([sys.executable, str(SOURCE / "examples" / "vb_to_openssl.py"),
                    str(tmp_path / "data.key"), str(tmp_path / "data.iv"),
                    str(tmp_path / "orders.dat"), str(tmp_path / "orders.des")], check=True)
    again = (tmp_path / "orders.des").read_bytes()
    assert again == openssl(["enc", "-des-cbc", "-K", KEY, "-iv", IV], data)
    assert openssl(["enc", "-d", "-des-cbc", "-K", KEY, "-iv", IV], again) == data


@pytest.mark.parametrize("opened, use", [
    (lambda: morvane.Stream("encrypt", key=KEY, iv=IV), lambda s: s.update(b"12345678")),
    (lambda: morvane.Cipher("cbc", key=KEY, iv=IV), lambda c: c.encrypt(b"12345678")),
], ids=["stream", "cipher"])
def test_a_closed_handle_refuses_use_and_closes_again(opened, use):
    with opened() as handle:
        use(handle)
    with pytest.raises(ValueError, match="is closed"):
        use(handle)
    handle.close()


# ---- Many records ------------------------------------------------------------------------------

@pytest.mark.parametrize("mode,bits,padding", [("cbc", 64, None), ("ecb", 64, "none"),
                                               ("cfb", 8, None), ("cfb", 24, "none"),
                                               ("ofb", 64, None)])
def test_many_records_equal_one_call_each(mode, bits, padding):
    records = [data_of(length % 41 + (500 if length % 50 == 7 else 0), seed=length)
               for length in range(300)]
    records[5] = bytearray(records[5])
    records[6] = memoryview(records[6])
    ivs = ["%016x" % (index * 7919 + 1) for index in range(len(records))]
    settings = dict(key=KEY, mode=mode, feedback_bits=bits, padding=padding)
    one_each = [morvane.encrypt(record, iv=vector, **settings)
                for record, vector in zip(records, ivs)]
    assert morvane.encrypt_many(records, ivs=ivs, **settings) == one_each
    assert morvane.decrypt_many(one_each, ivs=[v.encode() for v in ivs], **settings) == [
        bytes(record) for record in records]
    shared = [morvane.encrypt(record, iv=IV, **settings) for record in records]
    assert morvane.encrypt_many(records, iv=IV, **settings) == shared
    assert morvane.encrypt_many([], iv=IV, **settings) == []


def test_a_failing_record_names_its_index():
    records = morvane.encrypt_many([b"a" * 10] * 50, key=KEY, iv=IV)
    records[17] = records[17][:-3]
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.decrypt_many(records, key=KEY, iv=IV)
    assert (raised.value.name, raised.value.index) == ("MV_ERR_NOT_WHOLE_BLOCKS", 17)
    assert "record 17" in str(raised.value)
    ivs = [IV] * 50
    ivs[3] = "f1e2d3"
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.encrypt_many([b"x"] * 50, key=KEY, ivs=ivs)
    assert (raised.value.name, raised.value.index) == ("ERR_IV_TOO_SHORT", 3)
    # A setting is the call's, as encrypt says it.
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.encrypt_many([b"x"], key="0123456789abcdeg", iv=IV)
    assert (raised.value.name, raised.value.index) == ("ERR_KEY_NOT_HEX", None)
    with pytest.raises(ValueError):
        morvane.encrypt_many([b"x"], key=KEY, iv=IV, ivs=[IV])
    with pytest.raises(ValueError):
        morvane.encrypt_many([b"x", b"y"], key=KEY, ivs=[IV])


# ---- Integers checked before ctypes cuts them --------------------------------------------------

@pytest.mark.parametrize("settings,name", [
    (dict(buffer_size=2 ** 32 + 16), "ERR_NO_MEMORY"),
    (dict(buffer_size=2 ** 40), "ERR_NO_MEMORY"),
    (dict(buffer_size=-8), "ERR_NO_MEMORY"),
    (dict(buffer_size=8.0), "ERR_NO_MEMORY"),
    (dict(feedback_bits=2 ** 32 + 8), "ERR_BAD_BLOCK_SIZE"),
    (dict(feedback_bits=8.9), "ERR_BAD_BLOCK_SIZE"),
    (dict(feedback_bits="8"), "ERR_BAD_BLOCK_SIZE"),
])
def test_integers_out_of_range_raise_the_librarys_code(settings, name):
    for call in (lambda: morvane.encrypt(b"x" * 16, key=KEY, iv=IV, mode="cfb", **settings),
                 lambda: morvane.Stream("decrypt", key=KEY, iv=IV, mode="cfb", **settings),
                 lambda: morvane.Cipher("cfb", key=KEY, iv=IV, **settings)):
        with pytest.raises(morvane.MorvaneError) as raised:
            call()
        assert raised.value.name == name


# ---- Threads and processes ---------------------------------------------------------------------

def test_errors_pickle_and_copy_without_the_library():
    import copy
    import pickle
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.decrypt_many([b"12345"], key=KEY, iv=IV)
    for again in (pickle.loads(pickle.dumps(raised.value)), copy.copy(raised.value),
                  copy.deepcopy(raised.value)):
        assert (again.code, again.name, again.meaning, again.index, str(again)) == (
            raised.value.code, raised.value.name, raised.value.meaning, 0, str(raised.value))


def test_sixty_four_threads_of_one_shot_calls_and_streams_run_clean():
    from concurrent.futures import ThreadPoolExecutor
    data = data_of(64 * 1024, seed=1)
    expected = morvane.encrypt(data, key=KEY, iv=IV)

    def one_shot(_):
        return morvane.decrypt(morvane.encrypt(data, key=KEY, iv=IV), key=KEY, iv=IV) == data

    def stream(_):
        with morvane.Stream("encrypt", key=KEY, iv=IV) as s:
            pieces = [s.update(data[place:place + 5000]) for place in range(0, len(data), 5000)]
            return b"".join(pieces) + s.final() == expected

    with ThreadPoolExecutor(max_workers=64) as pool:
        assert all(pool.map(one_shot, range(1000)))
        assert all(pool.map(stream, range(200)))
    # Objects kept alive by a cycle hold no place another needs.
    kept = []
    for _ in range(100):
        cipher = morvane.Cipher("cbc", key=KEY, iv=IV)
        cipher.myself = cipher
        kept.append(cipher)
    with morvane.Cipher("cbc", key=KEY, iv=IV) as extra:
        assert extra.encrypt(data[:8]) == expected[:8]


def _decrypt_in_a_worker(cipher_text):
    return morvane.decrypt(cipher_text, key=KEY, iv=IV)


def test_a_process_pool_reports_a_workers_error():
    from concurrent.futures import ProcessPoolExecutor
    import multiprocessing
    good = morvane.encrypt(b"fine", key=KEY, iv=IV)
    with ProcessPoolExecutor(max_workers=2) as pool:
        assert pool.submit(_decrypt_in_a_worker, good).result(timeout=60) == b"fine"
        with pytest.raises(morvane.MorvaneError) as raised:
            pool.submit(_decrypt_in_a_worker, good[:-1]).result(timeout=60)
    assert raised.value.name == "MV_ERR_NOT_WHOLE_BLOCKS"
    with multiprocessing.Pool(2) as pool:
        waiting = pool.map_async(_decrypt_in_a_worker, [good, good[:-2]])
        with pytest.raises(morvane.MorvaneError):
            waiting.get(timeout=60)


@pytest.mark.parametrize("wrap", [bytes, bytearray, lambda d: memoryview(bytearray(d)),
                                  memoryview, lambda d: memoryview(bytearray(d))[100:],
                                  lambda d: __import__("array").array("H", d)],
                         ids=["bytes", "bytearray", "writable view", "read-only view",
                              "sliced view", "array of shorts"])
def test_every_kind_of_buffer_gives_the_same_bytes(wrap):
    data = data_of(2000)
    given = wrap(data)
    plain = bytes(memoryview(given).cast("B"))
    expected = openssl(["enc", "-des-cbc", "-K", KEY, "-iv", IV], plain)
    assert morvane.encrypt(given, key=KEY, iv=IV) == expected
    with morvane.Stream("encrypt", key=KEY, iv=IV) as stream:
        assert stream.update(given) + stream.final() == expected
    # Alone, and beside bytes and an empty record in one batch, each read where it lies.
    empty = openssl(["enc", "-des-cbc", "-K", KEY, "-iv", IV], b"")
    assert morvane.encrypt_many([given], key=KEY, iv=IV) == [expected]
    assert morvane.encrypt_many([plain, given, b"", given], key=KEY, iv=IV) == [
        expected, expected, empty, expected]
    assert morvane.decrypt_many([expected, memoryview(bytearray(expected))], key=KEY,
                                iv=IV) == [plain, plain]
    assert plain == bytes(memoryview(given).cast("B"))  # read, never written


# ---- Results written into the bytes returned ---------------------------------------------------

BUFFER_KINDS = {"bytes": bytes, "bytearray": bytearray, "read-only view": memoryview}


# A PKCS #7 decryption from some length on learns the result's size from its last block, first.
SIZED_FIRST = {"long": (None, 1 << 17), "any length": (0, 0)}


@pytest.mark.parametrize("mode", ["ecb", "cbc"])
@pytest.mark.parametrize("kind", list(BUFFER_KINDS))
@pytest.mark.parametrize("sized_first", list(SIZED_FIRST))
def test_padded_decryption_sized_first_equals_openssl_for_every_padding_length(
        monkeypatch, mode, kind, sized_first):
    from_size, start = SIZED_FIRST[sized_first]
    if from_size is not None:
        monkeypatch.setattr(morvane, "_UNPAD_IN_PLACE_FROM", from_size)
    base = data_of(start + 40, seed=2)
    iv = None if mode == "ecb" else IV
    for length in list(range(start, start + 8)) + list(range(start + 16, start + 24)):
        cipher_text = openssl(["enc", "-des-" + mode, "-K", KEY] +
                              ([] if iv is None else ["-iv", IV]), base[:length])
        given = BUFFER_KINDS[kind](cipher_text)
        assert morvane.decrypt(given, key=KEY, iv=iv, mode=mode) == base[:length], length
        assert bytes(given) == cipher_text


def _damaged(cipher_text):
    return cipher_text[:-1] + bytes([cipher_text[-1] ^ 0x55])


@pytest.mark.parametrize("change,name", [
    (dict(data=_damaged), "MV_ERR_BAD_PADDING"),
    (dict(data=lambda d: d[:-3]), "MV_ERR_NOT_WHOLE_BLOCKS"),
    (dict(key="0123456789abcdeg"), "ERR_KEY_NOT_HEX"),
    # The vector is checked before the padding, as one call checks it.
    (dict(iv="f1e2d3c4b5a6978z", data=_damaged), "MV_ERR_IV_NOT_HEX"),
    (dict(iv=None, data=_damaged), "ERR_NO_IV"),
    (dict(feedback_bits=8), "ERR_BAD_BLOCK_SIZE"),
], ids=["bad padding", "not whole blocks", "bad key", "bad vector", "no vector", "bad width"])
def test_padded_decryption_sized_first_reports_what_one_call_does(monkeypatch, change, name):
    monkeypatch.setattr(morvane, "_UNPAD_IN_PLACE_FROM", 0)
    settings = dict(key=KEY, iv=IV, mode="cbc")
    cipher_text = morvane.encrypt(data_of(3000), **settings)
    data = change.pop("data", lambda d: d)
    settings.update(change)
    for given in (data(cipher_text), data(cipher_text[-24:]), data(cipher_text[-8:])):
        with pytest.raises(morvane.MorvaneError) as raised:
            morvane.decrypt(given, **settings)
        assert raised.value.name == name


@pytest.mark.parametrize("kind", list(BUFFER_KINDS) + ["writable view"])
def test_results_are_new_and_the_data_is_left_alone(kind):
    wrap = BUFFER_KINDS.get(kind, lambda d: memoryview(bytearray(d)))
    for data in (b"", b"\x00", b"\x01", data_of(7), data_of(8), data_of(9), data_of(64)):
        # CFB-8 in records of one byte transforms every byte, so a one-byte result differs.
        with morvane.Cipher("cfb", key=KEY, iv=IV, feedback_bits=8, buffer_size=1) as cipher:
            given = wrap(data)
            encrypted = cipher.encrypt(given)
            cipher.reset()
            again = cipher.encrypt(given)
            cipher.reset()
            assert cipher.decrypt(encrypted) == data
        assert type(encrypted) is bytes and bytes(given) == data
        assert encrypted == again and (encrypted is not again or not data)
        settings = dict(key=KEY, iv=IV, mode="cfb", feedback_bits=8, padding="none")
        assert encrypted == morvane.encrypt(data, buffer_size=1, **settings)
        assert [encrypted] * 2 == morvane.encrypt_many([given, data], **settings)
        assert bytes(given) == data
    # No object Python shares (its empty and one-byte bytes) was written.
    assert bytes([0]) == b"\x00" and bytes([1]) == b"\x01" and bytes(1) == b"\x00"
    assert len(b"") == 0 and bytes(0) == b""


@pytest.mark.parametrize("direction", ["encrypt", "decrypt"])
@pytest.mark.parametrize("mode,bits,padding,buffer_size", [
    ("cbc", 64, None, 64), ("ecb", 64, None, 8), ("cfb", 24, None, 99), ("ofb", 64, None, 0),
    ("cfb", 8, "none", 100), ("cbc", 64, "none", 100), ("ecb", 64, "none", 13),
])
def test_streams_in_pieces_equal_one_call_and_the_cipher(direction, mode, bits, padding,
                                                         buffer_size):
    settings = dict(key=KEY, iv=None if mode == "ecb" else IV, mode=mode, feedback_bits=bits,
                    padding=padding)
    plain = data_of(5003, seed=bits)
    if padding == "none":
        # The control's own tail: each record's partial unit copied, as Cipher does it.
        with morvane.Cipher(mode, key=KEY, iv=IV, feedback_bits=bits,
                            buffer_size=buffer_size) as cipher:
            encrypted = cipher.encrypt(plain)
    else:
        encrypted = morvane.encrypt(plain, **settings)
    data, expected = (plain, encrypted) if direction == "encrypt" else (encrypted, plain)
    sizes = dict(buffer_size=buffer_size or None)
    assert getattr(morvane, direction)(data, **settings, **sizes) == expected
    for piece in (1, 7, 64, 1000, 4096, len(data)):
        with morvane.Stream(direction, **settings, **sizes) as stream:
            pieces = [stream.update(memoryview(data)[at:at + piece] if piece == 7 else
                                    data[at:at + piece]) for at in range(0, len(data), piece)]
            assert b"".join(pieces) + stream.final() == expected, piece


@pytest.mark.parametrize("off_by", [-1, 1, 8])
@pytest.mark.parametrize("mode,padding", [("cbc", None), ("cfb", None), ("ecb", "none")])
def test_a_stream_expecting_the_wrong_sizes_still_gives_the_right_bytes(monkeypatch, off_by,
                                                                       mode, padding):
    # Each result is made at the size the package expects; a size the library does not write
    # must not cost a byte or leave the package's expectations astray.
    settings = dict(key=KEY, iv=None if mode == "ecb" else IV, mode=mode, padding=padding,
                    buffer_size=64)
    plain = data_of(1001)
    cipher_text = morvane.encrypt(plain, **settings)
    right = morvane.Stream._ready

    def wrong(stream, size):
        ready, held = right(stream, size)
        return max(0, ready + off_by), held

    monkeypatch.setattr(morvane.Stream, "_ready", wrong)
    for direction, data, expected in (("encrypt", plain, cipher_text),
                                      ("decrypt", cipher_text, plain)):
        assert getattr(morvane, direction)(data, **settings) == expected
        with morvane.Stream(direction, **settings) as stream:
            pieces = [stream.update(data[at:at + 100]) for at in range(0, len(data), 100)]
            assert b"".join(pieces) + stream.final() == expected


def test_pythons_whose_bytes_cannot_be_written_give_the_same_results(monkeypatch):
    # Where the bytes objects' layout is unknown (not CPython), every call works in buffers of
    # its own; the results must be those of the calls that write into the bytes returned.
    data = data_of(3001)
    cases = [
        dict(mode="cbc"), dict(mode="ecb"), dict(mode="cfb", feedback_bits=8, padding="none"),
        dict(mode="ofb", buffer_size=96, padding="stream"),
    ]
    expected = []
    for settings in cases:
        encrypted = morvane.encrypt(data, key=KEY, iv=IV, **settings)
        with morvane.Stream("encrypt", key=KEY, iv=IV, **settings) as stream:
            streamed = stream.update(data[:1000]) + stream.update(data[1000:]) + stream.final()
        expected.append((encrypted, streamed))
    with morvane.Cipher("cbc", key=KEY, iv=IV) as cipher:
        kept = cipher.encrypt(data[:3000])
    many = morvane.encrypt_many([data, data[:9]], key=KEY, iv=IV)
    monkeypatch.setattr(morvane, "_BYTES_DATA", None)
    for settings, (encrypted, streamed) in zip(cases, expected):
        assert morvane.encrypt(data, key=KEY, iv=IV, **settings) == encrypted
        assert morvane.decrypt(encrypted, key=KEY, iv=IV, **settings) == data
        with morvane.Stream("encrypt", key=KEY, iv=IV, **settings) as stream:
            assert stream.update(data[:1000]) + stream.update(data[1000:]) + stream.final() \
                == streamed
    with morvane.Cipher("cbc", key=KEY, iv=IV) as cipher:
        assert cipher.encrypt(data[:3000]) == kept
        cipher.reset()
        assert cipher.decrypt(kept) == data[:3000]
    assert morvane.encrypt_many([data, data[:9]], key=KEY, iv=IV) == many
