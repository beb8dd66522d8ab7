"""Morvane for Python: the Tarnwell control's DES cipher, through libmorvane and ctypes.

Reads and writes data exactly as a Visual Basic program that used the control did, and as the
``morvane`` tool does::

    import morvane
    cipher_text = morvane.encrypt(data, key="3b3898371520f75e", iv="f1e2d3c4b5a69788")
    # the same bytes as: openssl enc -des-cbc -K 3b3898371520f75e -iv f1e2d3c4b5a69788

- :func:`encrypt` and :func:`decrypt` take all the data at once, :class:`Stream` takes it
  piece by piece in constant memory; both apply the tool's tail rules (``padding``): PKCS #7 in
  ECB and CBC, the stream tail in CFB and OFB, or ``"none"``, the control's own handling, which
  copies a partial unit as it is.
- :func:`encrypt_many` and :func:`decrypt_many` take many short records at once, each its own
  chain from its own vector (or one shared one), as a database column of separately encrypted
  fields holds them; they run side by side in the library's batched engine.
- :class:`Cipher` is the control itself, call by call: MVENCRYPTBUFFER, MVDECRYPTBUFFER and
  MVRESET on records of BufferSize bytes, with no padding.
- :func:`is_weak_key`, :func:`set_parity` and :func:`random_key` are the key text functions.

Every failure raises :class:`MorvaneError`, a :class:`ValueError` (as bad keys, settings and
damaged data are), with the library's status code, its name and its meaning; it pickles and copies, so that thread and process pools pass it on. Streams, ciphers and
one-shot calls may run on as many threads as you like; each stream or cipher object belongs to
one thread at a time. A key or vector is given as text, ``str`` or bytes-like, of exactly 16
hexadecimal digits (blanks around them aside), as the tool takes it, or as 8 raw bytes (a
``bytes`` or ``bytearray`` of length 8, as pycryptodome takes a key and vector); text of any
other length is refused. :class:`Cipher` alone reads text as the control does, its first 16 digits. On
CPython results are written straight into the ``bytes`` returned; the package's own copies of
the key, and of the data where it makes one, are kept in ``bytearray`` and ctypes buffers that
are wiped after use. What Python
itself holds cannot be wiped: the ``str`` or ``bytes`` objects the caller passes, and the
``bytes`` returned (plain text from decrypt, key text from :func:`random_key` and
:func:`set_parity`). Pass a ``bytearray`` and clear it yourself where that matters.

The package finds libmorvane beside itself in an installed tree; the MORVANE_LIBRARY environment
variable may name another library file. Single DES is broken: use this to read and write
existing data, not to protect new data.
"""
from __future__ import annotations

import ctypes
import itertools
import operator
import sys
from array import array
from typing import Optional, Sequence, TypeVar, Union

from ._library import LIBRARY_VARIABLE, library, library_file
from ._location import VERSION as __version__

__all__ = [
    "Cipher", "MorvaneError", "Stream", "decrypt", "decrypt_many", "encrypt", "encrypt_many",
    "is_weak_key", "library_file", "random_key", "set_parity", "version", "LIBRARY_VARIABLE",
]

#: A key or vector: 16 hexadecimal digits as ``str`` or bytes-like, or 8 raw bytes.
KeyText = Union[str, bytes, bytearray, memoryview]
#: Data: any bytes-like object.
Data = Union[bytes, bytearray, memoryview]

_MODES = {"ecb": 0, "cbc": 1, "cfb": 2, "ofb": 3}
_PADDINGS = {None: 0, "none": 1, "pkcs7": 2, "stream": 3}
_MODE_CBC = 1
# ECB and CBC, which take PKCS #7 padding, by default or by name.
_BLOCK_MODES = frozenset({0, 1})
_PADDING_PKCS7 = 2
_PKCS7_PADDINGS = frozenset({0, _PADDING_PKCS7})
_DIRECTIONS = {"decrypt": 0, "encrypt": 1}
_KEY_TEXT_SIZE = 17
_VERSION_TEXT_SIZE = 16
_STREAM_DEFAULT_BUFFER_SIZE = 8192
_BLOCK = 8
# The library's codes for integers it cannot take.
_ERR_BAD_BLOCK_SIZE = 107
_ERR_NO_MEMORY = 111
_ERR_NO_ROOM = 209
# Codes a record of a batch fails with on its own; any other code refused the call's settings.
_RECORD_CODES = frozenset({101, 103, 104, 110, 202, 203, 207, 208, 209})
_C_INT_MIN = -(2 ** 31)
_C_INT_MAX = 2 ** 31 - 1
# The codes of key and vector text the library cannot read.
_TEXT_CODES = frozenset({108, 109, 110, 203})
_TEXT_HINT = "a key or vector is 16 hexadecimal digits as text, or 8 raw bytes"
_HEX_DIGITS = b"0123456789abcdef"


class MorvaneError(ValueError):
    """A status code of the library, as a ValueError: ``code`` (109), ``name`` ("ERR_KEY_NOT_HEX") and
    ``meaning`` ("key text holds a character that is not a hex digit"); for a record of
    :func:`encrypt_many` or :func:`decrypt_many`, ``index``, the record's place (else None).
    Its fields are plain data: it pickles and copies without the library."""

    def __init__(self, code: int, what: str = "", *, name: Optional[str] = None,
                 meaning: Optional[str] = None, index: Optional[int] = None) -> None:
        if name is None or meaning is None:
            lib = library()
            name = lib.mv_error_name(code).decode("ascii")
            meaning = lib.mv_error_meaning(code).decode("ascii")
        self.code: int = code
        self.name: str = name
        self.meaning: str = meaning
        self.what: str = what
        self.index: Optional[int] = index
        prefix = what + ": " if what else ""
        super().__init__("%sstatus %d %s (%s)" % (prefix, code, self.name, self.meaning))

    def __reduce__(self):  # type: ignore[override]
        return (_restore_error, (self.code, self.what, self.name, self.meaning, self.index))


def _restore_error(code: int, what: str, name: str, meaning: str,
                   index: Optional[int]) -> MorvaneError:
    return MorvaneError(code, what, name=name, meaning=meaning, index=index)


def _integer(value: object, code: int, setting: str) -> int:
    """``value`` as a C int, or MorvaneError with the library's code for that setting: a float,
    or a number beyond 32 bits, never reaches ctypes to be cut down."""
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise MorvaneError(code, "%s must be an integer, not %r" % (setting, value)) from None
    if not _C_INT_MIN <= number <= _C_INT_MAX:
        raise MorvaneError(code, "%s %d is out of range" % (setting, number))
    return number


def _failure(code: int, what: str, index: Optional[int] = None) -> MorvaneError:
    """The error for a code; one about key or vector text says what is expected."""
    if code in _TEXT_CODES:
        what = "%s (%s)" % (what, _TEXT_HINT)
    return MorvaneError(code, what, index=index)


def _check(code: int, what: str) -> None:
    if code != 0:
        raise _failure(code, what)


def _wipe(buffer: Union[bytearray, ctypes.Array]) -> None:
    if len(buffer) > 0:
        ctypes.memset(ctypes.addressof(_array(buffer)), 0, len(buffer))


def _array(buffer: Union[bytearray, ctypes.Array]) -> ctypes.Array:
    if isinstance(buffer, ctypes.Array):
        return buffer
    return (ctypes.c_char * len(buffer)).from_buffer(buffer)


# Below this, copying the data costs less than finding its address.
_READ_IN_PLACE_FROM = 256


def _address_of(data: Data) -> Optional[tuple[int, object]]:
    """The address of the bytes of ``data``, read where they are, and the object that keeps the
    address valid; None when ctypes cannot reach them without a copy."""
    if type(data) is bytes:
        if _BYTES_DATA is not None:
            return _BYTES_DATA + id(data), data
        pointer = ctypes.c_char_p(data)
        return ctypes.cast(pointer, ctypes.c_void_p).value or 0, pointer
    view = memoryview(data)
    if view.readonly or not view.c_contiguous or view.nbytes == 0:
        return None
    place = (ctypes.c_char * view.nbytes).from_buffer(view)
    return ctypes.addressof(place), place


class _SecretText:
    """A zero-terminated copy of key or vector text, wiped when the ``with`` block ends."""

    def __init__(self, text: Optional[KeyText]) -> None:
        self._copy: Optional[bytearray] = None
        if text is None:
            return
        self._copy = _text_of(text)
        # Room for the 16 digits and the zero byte the key functions write back.
        self._copy.extend(bytes(max(1, _KEY_TEXT_SIZE - len(self._copy))))

    def __enter__(self) -> Optional[ctypes.Array]:
        return None if self._copy is None else _array(self._copy)

    def __exit__(self, *_: object) -> None:
        if self._copy is not None:
            _wipe(self._copy)


def _mode(mode: str) -> int:
    try:
        return _MODES[mode.lower()]
    except (KeyError, AttributeError):
        raise ValueError("mode must be ecb, cbc, cfb or ofb, not %r" % (mode,)) from None


def _padding(padding: Optional[str]) -> int:
    try:
        return _PADDINGS[padding.lower() if isinstance(padding, str) else padding]
    except KeyError:
        raise ValueError("padding must be pkcs7, stream, none or None, not %r"
                         % (padding,)) from None


def _flag(value: bool) -> int:
    return 1 if value else 0


_OpenType = TypeVar("_OpenType", bound="_Open")


class _Open:
    """What a stream and a cipher share: a handle of the C library, closed once, in ``with``
    or when the object goes."""

    _what = ""
    _close_function = ""

    def __init__(self, handle: ctypes.c_void_p) -> None:
        self._handle: Optional[ctypes.c_void_p] = handle

    def _live(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the %s is closed" % (self._what,))
        return self._handle

    def close(self) -> None:
        """Closes it, wiping what it held. Closing twice is allowed."""
        if self._handle is not None:
            getattr(library(), self._close_function)(self._handle)
            self._handle = None

    def __enter__(self: _OpenType) -> _OpenType:
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass


class Stream(_Open):
    """The tool's encrypt or decrypt over data given piece by piece, in constant memory.

    ``direction`` is ``"encrypt"`` or ``"decrypt"``; the settings are those of
    :func:`encrypt`. :meth:`update` gives what is ready (it may keep back up to a record, and,
    decrypting with PKCS #7, the last block), :meth:`final` the rest. Usable in ``with``.
    """

    _what = "stream"
    _close_function = "mv_stream_close"

    def __init__(self, direction: str, *, key: KeyText, iv: Optional[KeyText] = None,
                 mode: str = "cbc", feedback_bits: int = 64, padding: Optional[str] = None,
                 buffer_size: Optional[int] = None, parity_check: bool = False) -> None:
        if direction not in _DIRECTIONS:
            raise ValueError("direction must be encrypt or decrypt, not %r" % (direction,))
        bits = _integer(feedback_bits, _ERR_BAD_BLOCK_SIZE, "feedback_bits")
        self._buffer_size = (0 if buffer_size is None else
                             _integer(buffer_size, _ERR_NO_MEMORY, "buffer_size"))
        number, tail = _mode(mode), _padding(padding)
        handle = ctypes.c_void_p()
        with _SecretText(key) as key_text, _SecretText(iv) as iv_text:
            code = library().mv_stream_open(
                ctypes.byref(handle), _DIRECTIONS[direction], number, bits, tail,
                self._buffer_size, _flag(parity_check), key_text, iv_text)
        _check(code, "cannot open the stream")
        super().__init__(handle)
        # What the library's stream holds, followed so that each result is made at its size and
        # written into: the transformed bytes it keeps back (decrypting with PKCS #7, the last
        # block) and the bytes short of a record. None once a result has not been the size
        # expected: from then on each goes through a buffer.
        unit = _BLOCK if number in _BLOCK_MODES else bits // 8
        self._record = self._buffer_size or _STREAM_DEFAULT_BUFFER_SIZE // unit * unit
        pkcs7 = number in _BLOCK_MODES and tail in _PKCS7_PADDINGS
        self._holds_last = pkcs7 and direction == "decrypt"
        self._pads = pkcs7 and direction == "encrypt"
        self._held: Optional[tuple[int, int]] = (0, 0) if _BYTES_DATA is not None else None

    def _room(self, size: int) -> int:
        record = self._buffer_size or _STREAM_DEFAULT_BUFFER_SIZE
        return size + record + _BLOCK

    def _ready(self, size: int) -> tuple[int, tuple[int, int]]:
        """The bytes an update of ``size`` hands out, and what the stream holds after it."""
        done, pending = self._held  # type: ignore[misc]
        taken = pending + size
        transformed = done + taken // self._record * self._record
        ready = transformed - (min(transformed, _BLOCK) if self._holds_last else 0)
        return ready, (transformed - ready, taken % self._record)

    def update(self, data: Data) -> bytes:
        """Takes ``data`` and returns the bytes that are ready. The data is read where it lies
        when ctypes can reach it (bytes, bytearray, writable views); the result, written where
        it is returned, is the one copy."""
        handle = self._live()
        view = memoryview(data).cast("B")
        size = len(view)
        reached = _address_of(data) if size else None
        if self._held is None or (size and reached is None):
            return self._update_copied(handle, view, reached)
        ready, held = self._ready(size)
        out = bytes(ready)
        place = _BYTES_DATA + id(out) if ready else None  # type: ignore[operator]
        written = ctypes.c_size_t()
        code = library().mv_stream_update(handle, place, ready, ctypes.byref(written),
                                          reached[0] if reached else None, size)
        if code == 0 and written.value == ready:
            self._held = held
            return out
        self._held = None
        if code == _ERR_NO_ROOM:
            # Nothing was taken.
            return self._update_copied(handle, view, reached)
        return _cut(out, place, written.value if code == 0 else 0, code, "cannot transform")

    def _whole(self, data: Data) -> bytes:
        """``update(data) + final()``, written into one result when its size is known first."""
        view = memoryview(data).cast("B")
        size = len(view)
        reached = _address_of(data) if size else None
        if self._held is None or self._holds_last or (size and reached is None):
            return self.update(data) + self.final()
        handle = self._live()
        ready, (done, pending) = self._ready(size)
        rest = done + pending + (_BLOCK - pending % _BLOCK if self._pads else 0)
        out = bytes(ready + rest)
        place = _BYTES_DATA + id(out) if out else None  # type: ignore[operator]
        written = ctypes.c_size_t()
        code = library().mv_stream_update(handle, place, ready, ctypes.byref(written),
                                          reached[0] if reached else None, size)
        self._held = None
        if code != 0 or written.value != ready:
            if code == _ERR_NO_ROOM:
                return self._update_copied(handle, view, reached) + self._final_copied(handle)
            head = _cut(out, place, written.value if code == 0 else 0, code, "cannot transform")
            return head + self._final_copied(handle)
        code = library().mv_stream_final(handle, None if place is None else place + ready, rest,
                                         ctypes.byref(written))
        if code == 0 and written.value == rest:
            return out
        if code == _ERR_NO_ROOM:
            return _cut(out, place, ready, 0, "") + self._final_copied(handle)
        return _cut(out, place, ready + written.value if code == 0 else 0, code,
                    "cannot finish")

    def _update_copied(self, handle: ctypes.c_void_p, view: memoryview,
                       reached: Optional[tuple[int, object]]) -> bytes:
        size = len(view)
        work = bytearray(self._room(0 if reached else size) + (size if reached else 0))
        try:
            if reached is None:
                work[:size] = view
            written = ctypes.c_size_t()
            buffer = _array(work)
            source = reached[0] if reached else ctypes.addressof(buffer)
            code = library().mv_stream_update(handle, buffer, len(work), ctypes.byref(written),
                                              source, size)
            if code != 0:
                self._held = None
            _check(code, "cannot transform")
            if self._held is not None:
                ready, self._held = self._ready(size)
                if ready != written.value:
                    self._held = None
            with memoryview(work) as out:
                return bytes(out[:written.value])
        finally:
            _wipe(work)

    def final(self) -> bytes:
        """Ends the data and returns the rest, its tail made whole by the padding. A bad padding
        or cipher text that is not whole blocks raises MorvaneError."""
        handle = self._live()
        if self._held is None or self._holds_last:
            # The size of the rest is known only once the padding is read.
            return self._final_copied(handle)
        done, pending = self._held
        size = done + pending + (_BLOCK - pending % _BLOCK if self._pads else 0)
        out = bytes(size)
        place = _BYTES_DATA + id(out) if size else None  # type: ignore[operator]
        written = ctypes.c_size_t()
        code = library().mv_stream_final(handle, place, size, ctypes.byref(written))
        self._held = None
        if code == 0 and written.value == size:
            return out
        if code == _ERR_NO_ROOM:
            return self._final_copied(handle)
        return _cut(out, place, written.value if code == 0 else 0, code, "cannot finish")

    def _final_copied(self, handle: ctypes.c_void_p) -> bytes:
        work = bytearray(self._room(0))
        try:
            written = ctypes.c_size_t()
            code = library().mv_stream_final(handle, _array(work), len(work),
                                             ctypes.byref(written))
            _check(code, "cannot finish")
            return bytes(work[:written.value])
        finally:
            _wipe(work)


def _cut(out: bytes, place: Optional[int], size: int, code: int, what: str) -> bytes:
    """The first ``size`` bytes of a result made larger than it came out (or none, failing with
    ``code``), the rest wiped."""
    if code == 0 and size == len(out):
        return out
    # A slice shorter than the whole is a new object (or one Python shares, never written).
    kept = out[:size] if code == 0 else b""
    if place is not None:
        ctypes.memset(place, 0, len(out))
    _check(code, what)
    return kept


def _run(direction: str, data: Data, **settings: object) -> bytes:
    if settings["buffer_size"] is None:
        # The default buffer size: one record of a batch is one stream, in one call.
        return _one_record(direction, data, settings)
    with Stream(direction, **settings) as stream:  # type: ignore[arg-type]
        if stream._holds_last and _BYTES_DATA is not None:
            # PKCS #7 takes records of whole blocks, and the chain runs on across them: records
            # of any size give the one chain's result, which one record of a batch, written
            # into the result, gives too. The stream has checked the settings.
            return _one_record(direction, data, dict(settings, buffer_size=None))
        return stream._whole(data)


class _Record(ctypes.Structure):
    _fields_ = [("in_", ctypes.c_void_p), ("in_size", ctypes.c_size_t),
                ("out", ctypes.c_void_p), ("out_room", ctypes.c_size_t),
                ("iv", ctypes.c_void_p), ("iv_text", ctypes.c_void_p),
                ("out_size", ctypes.c_size_t), ("status", ctypes.c_int)]


_WORD = ctypes.sizeof(ctypes.c_void_p)
# An mv_record is 7 words and an int, padded to 8 words: built and read as words.
_RECORD_WORDS = 8
assert ctypes.sizeof(_Record) == _RECORD_WORDS * _WORD
_WORD_TYPE = "Q" if _WORD == 8 else "I"


def _address(buffer: Union[bytearray, ctypes.Array]) -> int:
    return ctypes.addressof(_array(buffer)) if len(buffer) else 0


def _bytes_data_offset() -> Optional[int]:
    """How far a bytes object's bytes lie from its id(), which is its address in CPython; None
    where that is not so, or the offset is not the same for every object."""
    if sys.implementation.name != "cpython":
        return None
    probes = (b"one probe", bytes(40), b"x" * 1000)
    offsets = {(ctypes.cast(ctypes.c_char_p(probe), ctypes.c_void_p).value or 0) - id(probe)
               for probe in probes}
    return offsets.pop() if len(offsets) == 1 else None


# Where it is known, the one-shot calls and Cipher also write their results straight into the
# bytes object they return: one from bytes(n) (n > 0), which CPython makes new each time with its
# bytes inside it, where they stay, and which nothing else has seen until it is returned.
_BYTES_DATA = _bytes_data_offset()
# From this size a PKCS #7 decryption takes two calls of the library, the last block first, to
# learn the size of the result before making it, rather than copying the result out of a buffer:
# below it the second call costs more than the copy.
_UNPAD_IN_PLACE_FROM = 1 << 17


class _Inputs:
    """Where each record's bytes lie, read there: a bytes object's own storage, a writable
    buffer's, or, for what ctypes cannot reach, a copy the package wipes. Holds the records
    until it is closed."""

    def __init__(self, records: Sequence[Data]) -> None:
        self._records = list(records)
        self._reached: list[object] = []
        self.copies: list[bytearray] = []
        if _BYTES_DATA is not None and set(map(type, self._records)) <= {bytes}:
            self.addresses = list(map(_BYTES_DATA.__add__, map(id, self._records)))
            self.sizes = list(map(len, self._records))
            return
        self.addresses, self.sizes = [], []
        for record in self._records:
            view = memoryview(record)
            size = view.nbytes
            reached = _address_of(record) if size else None
            if size and reached is None:
                copy = bytearray(view)
                self.copies.append(copy)
                reached = (ctypes.addressof(_array(copy)), copy)
            self.addresses.append(reached[0] if reached else 0)
            self.sizes.append(size)
            if reached:
                self._reached.append(reached[1])

    def close(self) -> None:
        for copy in self.copies:
            _clear(copy)
        self._reached.clear()
        self._records.clear()


def _vector_texts(ivs: Sequence[KeyText], count: int) -> tuple[bytearray, list[int]]:
    """Every vector text followed by a zero byte, end to end, and where each starts."""
    if len(ivs) != count:
        raise ValueError("ivs has %d vectors for %d records" % (len(ivs), count))
    if set(map(type, ivs)) <= {str}:
        # Vector text as str, the common case, joined at once: it is no secret.
        joined = "\0".join(ivs)
        texts = bytearray(joined, "utf-8") + b"\0"
        if len(texts) == len(joined) + 1 and joined.count("\0") == max(0, count - 1):
            starts = itertools.accumulate(map((1).__add__, map(len, ivs)), initial=0)
            return texts, list(starts)[:-1]
    pieces = []
    try:
        for text in ivs:
            pieces.append(_text_of(text))
        texts = bytearray(b"\0").join(pieces) + b"\0"
    finally:
        for piece in pieces:
            _clear(piece)
    starts = list(itertools.accumulate((len(piece) + 1 for piece in pieces), initial=0))
    return texts, starts[:-1]


_ZEROS = bytes(4096)


def _clear(buffer: bytearray) -> None:
    """Wipes a buffer of the package's own."""
    size = len(buffer)
    if size <= len(_ZEROS):
        buffer[:] = _ZEROS[:size]
    else:
        _wipe(buffer)


def _text_of(text: KeyText) -> bytearray:
    """A copy of key or vector text for the package to wipe: the text as given, or a raw key
    of 8 bytes as its 16 digits."""
    if isinstance(text, str):
        copy = bytearray(text, "utf-8")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        copy = bytearray(text)
        if len(copy) == _BLOCK:
            digits = bytearray(2 * _BLOCK)
            for place, byte in enumerate(copy):
                digits[2 * place] = _HEX_DIGITS[byte >> 4]
                digits[2 * place + 1] = _HEX_DIGITS[byte & 0xF]
            _clear(copy)
            return digits
    else:
        raise TypeError("%s, not %s" % (_TEXT_HINT, type(text).__name__))
    # A zero byte would end the text there for the library, which would read no further: it is
    # a character that is no digit.
    while 0 in copy:
        copy[copy.index(0)] = ord("?")
    return copy


def _text_copy(text: Optional[KeyText]) -> Optional[bytearray]:
    """A zero-terminated copy of key or vector text, for the package to wipe."""
    if text is None:
        return None
    copy = _text_of(text)
    copy.append(0)
    return copy


def _one_record(direction: str, data: Data, settings: dict) -> bytes:
    """One record of a batch, written straight into the bytes object returned where its size
    is known before the call; else (decrypting with PKCS #7) as :func:`_one_record_copied`."""
    bits = settings["feedback_bits"]
    if type(bits) is not int or not 0 <= bits <= _C_INT_MAX:
        bits = _integer(bits, _ERR_BAD_BLOCK_SIZE, "feedback_bits")
    mode, padding = _mode(settings["mode"]), _padding(settings["padding"])
    view = memoryview(data)
    if _BYTES_DATA is None:
        return _one_record_copied(direction, data, settings, view, mode, bits, padding)
    size = view.nbytes
    pkcs7 = mode in _BLOCK_MODES and padding in _PKCS7_PADDINGS
    encrypting = direction == "encrypt"
    if pkcs7 and not encrypting:
        if size < _UNPAD_IN_PLACE_FROM or size % _BLOCK:
            return _one_record_copied(direction, data, settings, view, mode, bits, padding)
        return _unpadded(data, settings, view, mode, bits)
    out_size = size // _BLOCK * _BLOCK + _BLOCK if pkcs7 else size
    key = _text_copy(settings["key"])
    iv: Optional[bytearray] = None
    out = bytes(out_size)
    place = _BYTES_DATA + id(out) if out_size else 0
    code = -1
    try:
        iv = _text_copy(settings["iv"])
        reached = _address_of(data) if size else None
        if size and reached is None:
            # Out of ctypes' reach: copied into the output and worked there.
            _window(place, size)[:] = (view if view.format == "B" and view.ndim == 1
                                       else view.cast("B"))
        source = reached[0] if reached else place
        record = array(_WORD_TYPE, (source, size, place, out_size, 0, 0, 0, 0))
        code = library().mv_records_transform(
            _DIRECTIONS[direction], mode, bits, padding, _flag(settings["parity_check"]),
            _text_address(key), _text_address(iv), record.buffer_info()[0], 1)
    finally:
        if key is not None:
            _clear(key)
        if iv is not None:
            _clear(iv)
        if code != 0 and out_size:
            ctypes.memset(place, 0, out_size)
    if code != 0:
        raise _failure(code, "cannot %s" % direction)
    return out


def _unpadded(data: Data, settings: dict, view: memoryview, mode: int, bits: int) -> bytes:
    """A long PKCS #7 decryption written straight into the bytes object returned: the last
    block first, on its own (in CBC from the cipher block before it), which checks the padding
    and so gives the size; then the rest, unpadded, into the result. Any failure runs the call
    again as :func:`_one_record_copied`, which reports it as one call would."""
    reached = _address_of(data)
    if reached is None:
        return _one_record_copied("decrypt", data, settings, view, mode, bits, _PADDING_PKCS7)
    source, size = reached[0], view.nbytes
    body = size - _BLOCK
    last = bytearray(_BLOCK)
    key = _text_copy(settings["key"])
    iv: Optional[bytearray] = None
    out: Optional[bytes] = None
    try:
        iv = _text_copy(settings["iv"])
        parity = _flag(settings["parity_check"])
        record = array(_WORD_TYPE, (source + body, _BLOCK, _address(last), _BLOCK,
                                    source + body - _BLOCK if mode == _MODE_CBC and body else 0,
                                    0, 0, 0))
        code = library().mv_records_transform(
            _DIRECTIONS["decrypt"], mode, bits, _PADDING_PKCS7, parity, _text_address(key),
            _text_address(iv), record.buffer_info()[0], 1)
        if code == 0:
            kept = record[6]
            out = bytes(body + kept)
            place = _BYTES_DATA + id(out)  # type: ignore[operator]
            record = array(_WORD_TYPE, (source, body, place, body, 0, 0, 0, 0))
            code = library().mv_records_transform(
                _DIRECTIONS["decrypt"], mode, bits, _PADDINGS["none"], parity,
                _text_address(key), _text_address(iv), record.buffer_info()[0], 1)
            if code == 0:
                _window(place, body + kept)[body:] = last[:kept]
            else:
                ctypes.memset(place, 0, body + kept)
                out = None
    finally:
        _clear(last)
        if key is not None:
            _clear(key)
        if iv is not None:
            _clear(iv)
    if out is None:
        return _one_record_copied("decrypt", data, settings, view, mode, bits, _PADDING_PKCS7)
    return out


def _window(place: int, size: int) -> memoryview:
    """The bytes at ``place`` as a writable view: those of a bytes object the package made and
    has not yet returned."""
    return memoryview((ctypes.c_char * size).from_address(place)).cast("B")


def _text_address(text: Optional[bytearray]) -> Optional[int]:
    return None if text is None else ctypes.addressof(ctypes.c_char.from_buffer(text))


def _one_record_copied(direction: str, data: Data, settings: dict, view: memoryview, mode: int,
                       bits: int, padding: int) -> bytes:
    """One record of a batch worked in a buffer of the package's, wiped after: the data read
    where it lies (or, when short or out of ctypes' reach, copied into that buffer and worked
    there), the result copied out of it."""
    size = view.nbytes
    reached = _address_of(data) if size >= _READ_IN_PLACE_FROM else None
    out = bytearray(size + _BLOCK)
    if reached is None:
        out[:size] = view if view.format == "B" and view.ndim == 1 else view.cast("B")
    key = _text_copy(settings["key"])
    iv = _text_copy(settings["iv"])
    try:
        place = ctypes.addressof(ctypes.c_char.from_buffer(out))
        source = reached[0] if reached else place
        record = array(_WORD_TYPE, (source, size, place, size + _BLOCK, 0, 0, 0, 0))
        code = library().mv_records_transform(
            _DIRECTIONS[direction], mode, bits, padding, _flag(settings["parity_check"]),
            ctypes.addressof(ctypes.c_char.from_buffer(key)) if key is not None else None,
            ctypes.addressof(ctypes.c_char.from_buffer(iv)) if iv is not None else None,
            record.buffer_info()[0], 1)
        if code != 0:
            raise _failure(code, "cannot %s" % direction)
        with memoryview(out) as written:
            return bytes(written[:record[6]])
    finally:
        _clear(out)
        if key is not None:
            _clear(key)
        if iv is not None:
            _clear(iv)


def _transform_many(direction: str, records: Sequence[Data], settings: dict) -> list[bytes]:
    bits = _integer(settings.get("feedback_bits", 64), _ERR_BAD_BLOCK_SIZE, "feedback_bits")
    mode = _mode(settings.get("mode", "cbc"))
    padding = _padding(settings.get("padding"))
    parity = _flag(bool(settings.get("parity_check", False)))
    iv, ivs = settings.get("iv"), settings.get("ivs")
    if iv is not None and ivs is not None:
        raise ValueError("give iv, one vector for every record, or ivs, one for each, not both")
    count = len(records)
    texts, starts = _vector_texts(ivs, count) if ivs is not None else (bytearray(), [])
    # The records are read where they lie; the results are written into the bytes returned, or
    # into one buffer and copied out of it once.
    inputs = _Inputs(records)
    sizes = inputs.sizes
    pkcs7 = mode in _BLOCK_MODES and padding in _PKCS7_PADDINGS
    results: Optional[list[bytes]] = None
    if _BYTES_DATA is not None and not (pkcs7 and direction == "decrypt"):
        # Each result's size is known: each is written into its own bytes object, returned.
        rooms = [size // _BLOCK * _BLOCK + _BLOCK for size in sizes] if pkcs7 else sizes
        results = list(map(bytes, rooms))
        out = bytearray()
    else:
        rooms = [size + _BLOCK for size in sizes]
        out = bytearray(sum(rooms))
    try:
        words = array(_WORD_TYPE, bytes(_RECORD_WORDS * _WORD * count))
        words[0::_RECORD_WORDS] = array(_WORD_TYPE, inputs.addresses)
        words[1::_RECORD_WORDS] = array(_WORD_TYPE, sizes)
        if results is not None:
            words[2::_RECORD_WORDS] = array(_WORD_TYPE, map(_BYTES_DATA.__add__,  # type: ignore
                                                            map(id, results)))
        else:
            base_out = _address(out)
            words[2::_RECORD_WORDS] = array(_WORD_TYPE, [
                base_out + start for start in list(itertools.accumulate(rooms, initial=0))[:-1]])
        words[3::_RECORD_WORDS] = array(_WORD_TYPE, rooms)
        if ivs is not None:
            base_text = _address(texts)
            words[5::_RECORD_WORDS] = array(_WORD_TYPE, [base_text + start for start in starts])
        with _SecretText(settings["key"]) as key_text, _SecretText(iv) as iv_text:
            code = library().mv_records_transform(
                _DIRECTIONS[direction], mode, bits, padding, parity, key_text, iv_text,
                words.buffer_info()[0], count)
        if code != 0:
            statuses = [status & 0xFFFFFFFF for status in words[7::_RECORD_WORDS]]
            failed = next((place for place, status in enumerate(statuses) if status != 0), 0)
            if results is not None:
                for place, room in zip(words[2::_RECORD_WORDS], rooms):
                    if room:
                        ctypes.memset(place, 0, room)
            if code not in _RECORD_CODES:
                raise _failure(code, "cannot %s" % direction)
            raise _failure(code, "cannot %s record %d" % (direction, failed), failed)
        if results is not None:
            # Every record wrote its room, as it always does where the size is known first.
            if words[6::_RECORD_WORDS] == array(_WORD_TYPE, rooms):
                return results
            return [_cut(result, place, size, 0, "") for result, place, size in
                    zip(results, words[2::_RECORD_WORDS], words[6::_RECORD_WORDS])]
        with memoryview(out) as view:
            return [bytes(view[start:start + size]) for start, size in
                    zip(itertools.accumulate(rooms, initial=0), words[6::_RECORD_WORDS])]
    finally:
        inputs.close()
        _wipe(out)
        _wipe(texts)


def encrypt_many(records: Sequence[Data], *, key: KeyText, iv: Optional[KeyText] = None,
                 ivs: Optional[Sequence[KeyText]] = None, mode: str = "cbc",
                 feedback_bits: int = 64, padding: Optional[str] = None) -> list[bytes]:
    """Encrypts every record on its own: the list ``[encrypt(r, key=key, iv=v, ...)]`` for the
    records and their vectors, ``iv`` one for all or ``ivs`` one per record, in one call of the
    library, which runs the records side by side. The keywords are :func:`encrypt`'s (the
    buffer size is the default). A failing record raises MorvaneError naming its ``index``."""
    return _transform_many("encrypt", records, dict(
        key=key, iv=iv, ivs=ivs, mode=mode, feedback_bits=feedback_bits, padding=padding))


def decrypt_many(records: Sequence[Data], *, key: KeyText, iv: Optional[KeyText] = None,
                 ivs: Optional[Sequence[KeyText]] = None, mode: str = "cbc",
                 feedback_bits: int = 64, padding: Optional[str] = None) -> list[bytes]:
    """Decrypts every record on its own, as :func:`encrypt_many` encrypts them."""
    return _transform_many("decrypt", records, dict(
        key=key, iv=iv, ivs=ivs, mode=mode, feedback_bits=feedback_bits, padding=padding))


def encrypt(data: Data, *, key: KeyText, iv: Optional[KeyText] = None, mode: str = "cbc",
            feedback_bits: int = 64, padding: Optional[str] = None,
            buffer_size: Optional[int] = None, parity_check: bool = False) -> bytes:
    """Encrypts ``data`` as ``morvane encrypt`` does with the same settings.

    ``mode`` is ecb, cbc, cfb or ofb; ``feedback_bits`` the width of cfb and ofb (8 to 64 in
    steps of 8); ``padding`` None for the tool's default (pkcs7 in ecb and cbc, stream in cfb
    and ofb), or ``"pkcs7"``, ``"stream"``, ``"none"``; ``buffer_size`` the control's BufferSize
    (None: the tool's default, the largest multiple of the unit not above 8192); ``iv`` is
    needed outside ecb. ``key`` and ``iv`` are each exactly 16 hexadecimal digits, as ``str``
    or bytes (blanks around them aside), or 8 raw bytes: ``bytes.fromhex(k)`` and ``k`` are the
    same key. Any other text raises MorvaneError (ERR_KEY_NOT_HEX, ERR_KEY_TOO_SHORT, or the
    vector's codes). With the default padding the bytes are those of ``openssl enc``.
    """
    return _run("encrypt", data, key=key, iv=iv, mode=mode, feedback_bits=feedback_bits,
                padding=padding, buffer_size=buffer_size, parity_check=parity_check)


def decrypt(data: Data, *, key: KeyText, iv: Optional[KeyText] = None, mode: str = "cbc",
            feedback_bits: int = 64, padding: Optional[str] = None,
            buffer_size: Optional[int] = None, parity_check: bool = False) -> bytes:
    """Decrypts ``data`` as ``morvane decrypt`` does; the settings are those of
    :func:`encrypt`. Cut-short or damaged cipher text with PKCS #7 padding raises
    MorvaneError."""
    return _run("decrypt", data, key=key, iv=iv, mode=mode, feedback_bits=feedback_bits,
                padding=padding, buffer_size=buffer_size, parity_check=parity_check)


class Cipher(_Open):
    """One Tarnwell control, call by call, as a Visual Basic program used it.

    Each call goes through in records of ``buffer_size`` bytes in one chain, which carries on
    from call to call until :meth:`reset`; in each record the whole units are transformed and
    the bytes after the last whole unit are copied as they are (no padding). ``key`` and ``iv``
    are read as the control reads them: the first 16 hexadecimal digits of the text, any after
    them ignored; or 8 raw bytes. Usable in ``with``.
    """

    _what = "cipher"
    _close_function = "mv_cipher_close"

    def __init__(self, mode: str, *, key: KeyText, iv: Optional[KeyText] = None,
                 feedback_bits: int = 64, buffer_size: int = 8,
                 parity_check: bool = False) -> None:
        bits = _integer(feedback_bits, _ERR_BAD_BLOCK_SIZE, "feedback_bits")
        size = _integer(buffer_size, _ERR_NO_MEMORY, "buffer_size")
        handle = ctypes.c_void_p()
        with _SecretText(key) as key_text, _SecretText(iv) as iv_text:
            code = library().mv_cipher_open(ctypes.byref(handle), _mode(mode), bits, size,
                                            _flag(parity_check), key_text, iv_text)
        _check(code, "cannot open the cipher")
        super().__init__(handle)
        lib = library()
        self._functions = {name: getattr(lib, name) for name in (
            "mv_cipher_encrypt", "mv_cipher_decrypt", "mv_cipher_reset")}

    def _transform(self, function_name: str, data: Data) -> bytes:
        handle = self._live()
        function = self._functions[function_name]
        if _BYTES_DATA is None:
            return self._transform_copied(function, handle, data)
        if type(data) is bytes:
            # Read where it lies, written into a new bytes object, the result.
            size = len(data)
            out = bytes(size)
            code = function(handle, out, data, size) if size else function(handle, None, None, 0)
        else:
            # The one copy is the result, transformed where it lies.
            out = bytes(memoryview(data).cast("B"))
            size = len(out)
            code = function(handle, out, out, size) if size else function(handle, None, None, 0)
            if code != 0 and size:
                ctypes.memset(_BYTES_DATA + id(out), 0, size)
        if code != 0:
            raise _failure(code, "cannot transform")
        return out

    @staticmethod
    def _transform_copied(function: ctypes._CFuncPtr, handle: ctypes.c_void_p,  # type: ignore
                          data: Data) -> bytes:
        work = bytearray(memoryview(data).cast("B"))
        try:
            buffer = _array(work) if work else None
            _check(function(handle, buffer, buffer, len(work)), "cannot transform")
            return bytes(work)
        finally:
            _wipe(work)

    def encrypt(self, data: Data) -> bytes:
        """MVENCRYPTBUFFER over ``data``, record by record."""
        return self._transform("mv_cipher_encrypt", data)

    def decrypt(self, data: Data) -> bytes:
        """MVDECRYPTBUFFER over ``data``, record by record."""
        return self._transform("mv_cipher_decrypt", data)

    def reset(self) -> None:
        """MVRESET: the chain starts again from the vector."""
        code = self._functions["mv_cipher_reset"](self._live())
        if code != 0:
            raise _failure(code, "cannot reset")


def _key_function(call: str, text: KeyText) -> int:
    with _SecretText(text) as key_text:
        return int(getattr(library(), call)(key_text))


def _written_key(buffer: ctypes.Array) -> str:
    try:
        return buffer.value.decode("ascii")
    finally:
        _wipe(buffer)


def set_parity(text: KeyText) -> str:
    """The key text with odd parity in every byte, as 16 lower-case digits (MVSETKEYCHPARITY).
    Text that is not key text raises MorvaneError."""
    out = ctypes.create_string_buffer(_KEY_TEXT_SIZE)
    with _SecretText(text) as key_text:
        code = library().mv_key_set_parity(out, key_text)
    if code != 0:
        _wipe(out)
    _check(code, "cannot set the parity")
    return _written_key(out)


def is_weak_key(text: KeyText, ignore_parity: bool = True) -> bool:
    """Whether the key is one of DES's weak or semi-weak keys (MVWEAKKEYCH). With
    ``ignore_parity`` (the tool's judgement) the parity bits, which DES never reads, do not
    count: 0000000000000000 is the weak key 0101010101010101. Text that is not key text raises
    MorvaneError, so "cannot tell" is never "not weak"."""
    answer = _key_function("mv_key_is_weak", text)
    if answer not in (0, 1):
        raise MorvaneError(answer, "cannot tell whether the key is weak")
    if answer == 1 or not ignore_parity:
        return answer == 1
    out = ctypes.create_string_buffer(_KEY_TEXT_SIZE)
    try:
        with _SecretText(text) as key_text:
            _check(library().mv_key_set_parity(out, key_text), "cannot set the parity")
        answer = int(library().mv_key_is_weak(out))
    finally:
        _wipe(out)
    if answer not in (0, 1):
        raise MorvaneError(answer, "cannot tell whether the key is weak")
    return answer == 1


def random_key(parity: bool = True) -> str:
    """A fresh key from the control's RandomKey, never a weak one, with odd parity unless
    ``parity`` is False: 16 lower-case digits."""
    out = ctypes.create_string_buffer(_KEY_TEXT_SIZE)
    code = library().mv_random_key(out, _flag(parity))
    if code != 0:
        _wipe(out)
    _check(code, "cannot make a random key")
    return _written_key(out)


def version() -> str:
    """The control's Version property ("1.10")."""
    out = ctypes.create_string_buffer(_VERSION_TEXT_SIZE)
    _check(library().mv_control_version(out), "cannot read the Version")
    return out.value.decode("ascii")
