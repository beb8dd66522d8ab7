#!/usr/bin/env python3
"""vb_decrypt.py: the C example's work from Python, through ctypes on the installed libmorvane.

    python3 vb_decrypt.py KEY-FILE IV-FILE INPUT OUTPUT

Reads a file that a Visual Basic program wrote with the Tarnwell control set to DESMode 1 (CBC)
and BufferSize 100, and writes the plain text. The library is libmorvane.so.1 from the system's
library path, or the file that the LIBMORVANE environment variable names.
"""
import ctypes
import os
import sys

MODE_CBC = 1
FEEDBACK_BITS = 64
RECORD_BYTES = 100  # what the Visual Basic program set as BufferSize
READ_BYTES = RECORD_BYTES * 64  # whole records, so that each read continues the chain


def load_library():
    library = ctypes.CDLL(os.environ.get("LIBMORVANE", "libmorvane.so.1"))
    library.mv_cipher_open.argtypes = [
        ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.c_int, ctypes.c_int,
        ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p]
    library.mv_cipher_decrypt.argtypes = [
        ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    library.mv_cipher_close.argtypes = [ctypes.c_void_p]
    library.mv_cipher_close.restype = None
    library.mv_error_name.restype = ctypes.c_char_p
    library.mv_error_meaning.restype = ctypes.c_char_p
    return library


class MorvaneError(Exception):
    def __init__(self, library, what, code):
        super().__init__("%s: status %d %s (%s)" % (
            what, code, library.mv_error_name(code).decode(),
            library.mv_error_meaning(code).decode()))


def first_line(path):
    with open(path, "rb") as file:
        return file.readline().rstrip(b"\r\n")


def decrypt_file(library, key, vector, input_path, output_path):
    cipher = ctypes.c_void_p()
    code = library.mv_cipher_open(ctypes.byref(cipher), MODE_CBC, FEEDBACK_BITS, RECORD_BYTES,
                                  0, key, vector)
    if code != 0:
        raise MorvaneError(library, "cannot open the cipher", code)
    try:
        with open(input_path, "rb") as source, open(output_path, "wb") as target:
            while True:
                data = source.read(READ_BYTES)
                if not data:
                    break
                buffer = ctypes.create_string_buffer(data, len(data))
                code = library.mv_cipher_decrypt(cipher, buffer, buffer, len(data))
                if code != 0:
                    raise MorvaneError(library, "cannot decrypt", code)
                target.write(buffer.raw)
    except BaseException:
        if os.path.exists(output_path):
            os.remove(output_path)  # no partial plain text
        raise
    finally:
        library.mv_cipher_close(cipher)


def main(arguments):
    if len(arguments) != 4:
        print("usage: vb_decrypt.py KEY-FILE IV-FILE INPUT OUTPUT", file=sys.stderr)
        return 1
    try:
        library = load_library()
        decrypt_file(library, first_line(arguments[0]), first_line(arguments[1]),
                     arguments[2], arguments[3])
    except (OSError, MorvaneError) as error:
        print("vb_decrypt.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
