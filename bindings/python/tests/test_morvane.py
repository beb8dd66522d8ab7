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


@pytest.mark.parametrize("key,code,name", [("0123456789abcdeg", 109, "ERR_KEY_NOT_HEX"),
                                           ("0123", 108, "ERR_KEY_TOO_SHORT")])
def test_a_bad_key_raises_the_controls_code_and_name(key, code, name):
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.encrypt(b"data", key=key, iv=IV)
    assert (raised.value.code, raised.value.name) == (code, name)
    assert "key text" in raised.value.meaning
    with pytest.raises(morvane.MorvaneError) as raised:
        morvane.Cipher("cbc", key=key, iv=IV)
    assert raised.value.code == code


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
