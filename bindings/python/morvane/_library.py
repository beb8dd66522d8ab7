"""Finding and declaring libmorvane, the C interface (morvane/cipher.h), through ctypes."""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Optional

from . import _location

#: The environment variable that names another libmorvane (the file itself, libmorvane.so.1 or
#: morvane.dll); read at the first call that needs the library. The tool's morvane.vbx is named
#: by another, MORVANE_VBX, which this package does not read.
LIBRARY_VARIABLE = "MORVANE_LIBRARY"

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_file: Optional[str] = None

_c_int = ctypes.c_int
_c_size = ctypes.c_size_t
_c_void = ctypes.c_void_p
_c_char = ctypes.c_char_p


def _named() -> Optional[str]:
    return os.environ.get(LIBRARY_VARIABLE) or None


def _candidates() -> list[str]:
    named = _named()
    if named:
        return [named]
    here = os.path.dirname(os.path.abspath(__file__))
    return [os.path.normpath(os.path.join(here, _location.LIBRARY_FROM_PACKAGE))]


def _declare(library: ctypes.CDLL) -> None:
    prototypes = {
        "mv_cipher_open": (_c_int, [ctypes.POINTER(_c_void), _c_int, _c_int, _c_int, _c_int,
                                    _c_void, _c_void]),
        "mv_cipher_encrypt": (_c_int, [_c_void, _c_void, _c_void, _c_size]),
        "mv_cipher_decrypt": (_c_int, [_c_void, _c_void, _c_void, _c_size]),
        "mv_cipher_reset": (_c_int, [_c_void]),
        "mv_cipher_close": (None, [_c_void]),
        "mv_stream_open": (_c_int, [ctypes.POINTER(_c_void), _c_int, _c_int, _c_int, _c_int,
                                    _c_int, _c_int, _c_void, _c_void]),
        "mv_stream_update": (_c_int, [_c_void, _c_void, _c_size, ctypes.POINTER(_c_size),
                                      _c_void, _c_size]),
        "mv_stream_final": (_c_int, [_c_void, _c_void, _c_size, ctypes.POINTER(_c_size)]),
        "mv_stream_close": (None, [_c_void]),
        "mv_key_is_weak": (_c_int, [_c_void]),
        "mv_key_set_parity": (_c_int, [_c_void, _c_void]),
        "mv_random_key": (_c_int, [_c_void, _c_int]),
        "mv_control_version": (_c_int, [_c_void]),
        "mv_records_transform": (_c_int, [_c_int, _c_int, _c_int, _c_int, _c_int, _c_void,
                                          _c_void, _c_void, _c_size]),
        "mv_error_name": (_c_char, [_c_int]),
        "mv_error_meaning": (_c_char, [_c_int]),
    }
    for name, (result, arguments) in prototypes.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


def library() -> ctypes.CDLL:
    """libmorvane, loaded at the first call: the file that MORVANE_LIBRARY names, or the one
    installed beside this package. OSError when it cannot be loaded or is not libmorvane."""
    global _library, _library_file
    loaded = _library
    if loaded is not None:
        # Set once, under the lock, and never changed: read without it.
        return loaded
    with _lock:
        if _library is not None:
            return _library
        problems = []
        for candidate in _candidates():
            try:
                # 32-bit Windows: the functions are __stdcall, as the Windows API's.
                loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
                loaded = loader(candidate)
            except OSError as error:
                problems.append("%s (%s)" % (candidate, error))
                continue
            try:
                _declare(loaded)
            except AttributeError as error:
                # Another library, such as the tool's morvane.vbx.
                problems.append("%s (not libmorvane: %s)" % (candidate, error))
                continue
            _library, _library_file = loaded, candidate
            return loaded
        if _named():
            raise OSError("cannot load libmorvane from the file that %s names: %s; %s names "
                          "libmorvane itself (the tool's morvane.vbx is named by MORVANE_VBX)"
                          % (LIBRARY_VARIABLE, "; ".join(problems), LIBRARY_VARIABLE))
        raise OSError("cannot load libmorvane: tried " + "; ".join(problems) +
                      "; set %s to the library's file" % LIBRARY_VARIABLE)


def library_file() -> str:
    """The file of the libmorvane in use, loading it if need be."""
    library()
    assert _library_file is not None
    return _library_file
