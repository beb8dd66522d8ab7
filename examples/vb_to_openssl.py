#!/usr/bin/env python3
"""vb_to_openssl.py: a file that a Visual Basic program wrote, written again as openssl writes.

    python3 vb_to_openssl.py KEY-FILE IV-FILE INPUT OUTPUT

Reads INPUT, which a Visual Basic program wrote with the Tarnwell control set to DESMode 1 (CBC)
and BufferSize 100 (the control's own records: in each record of 100 bytes the last 4 are copied
as they are), and writes OUTPUT with the same key and vector as

    openssl enc -des-cbc -K KEY -iv IV

would have written the plain text: PKCS #7 padding, every byte encrypted. Both files go through
in constant memory; the plain text exists only in memory, and OUTPUT is written under a
temporary name and put in place only when all is well. KEY-FILE and IV-FILE hold 16 hex digits
on their first line. The morvane package finds libmorvane beside itself once installed
(MORVANE_LIBRARY names another).
"""
import os
import sys

import morvane

RECORD_BYTES = 100  # what the Visual Basic program set as BufferSize
READ_BYTES = 1 << 16


def first_line(path):
    with open(path, "rb") as file:
        return bytearray(file.readline().rstrip(b"\r\n"))


def reencrypt(key, vector, input_path, output_path):
    reader = morvane.Stream("decrypt", key=key, iv=vector, mode="cbc", padding="none",
                            buffer_size=RECORD_BYTES)
    writer = morvane.Stream("encrypt", key=key, iv=vector, mode="cbc")  # the tool's defaults
    temporary = output_path + ".part"
    try:
        with reader, writer, open(input_path, "rb") as source, \
                open(temporary, "wb") as target:
            while True:
                data = source.read(READ_BYTES)
                if not data:
                    break
                target.write(writer.update(reader.update(data)))
            target.write(writer.update(reader.final()) + writer.final())
        os.replace(temporary, output_path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)  # nothing half written
        raise


def main(arguments):
    if len(arguments) != 4:
        print("usage: vb_to_openssl.py KEY-FILE IV-FILE INPUT OUTPUT", file=sys.stderr)
        return 1
    key = vector = bytearray()
    try:
        key, vector = first_line(arguments[0]), first_line(arguments[1])
        reencrypt(key, vector, arguments[2], arguments[3])
    except (OSError, morvane.MorvaneError) as error:
        print("vb_to_openssl.py: %s" % error, file=sys.stderr)
        return 1
    finally:
        key[:] = bytes(len(key))
        vector[:] = bytes(len(vector))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
