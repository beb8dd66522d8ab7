Attribute VB_Name = "Morvane"
' Morvane for VBA (Office 2010 and later, 32- and 64-bit) and VB6: the declarations of
' morvane.dll, the Tarnwell control's DES cipher behind a small C interface. Every function
' returns 0 or a status code; MvErrorName and MvErrorMeaning put a code in words.
'
' Streams (mv_stream_*) give the tool's bytes, and with the default padding openssl enc's.
' Windows finds morvane.dll's companions (morvane_standin.dll, morvane.vbx) in its folder only
' when that folder is on the DLL search path: call MvUseFolder once before the first call.
' Single DES is broken: use this to read and write existing data, not to protect new data.
Option Explicit

Public Const MV_OK As Long = 0
Public Const MV_MODE_ECB As Long = 0
Public Const MV_MODE_CBC As Long = 1
Public Const MV_MODE_CFB As Long = 2
Public Const MV_MODE_OFB As Long = 3
' Room for key text written by the library: 16 digits and a zero byte.
Public Const MV_KEY_TEXT_SIZE As Long = 17
Public Const MV_VERSION_TEXT_SIZE As Long = 16
' Streams: the direction, and the padding that makes the end of the data whole (the tool's
' tail rules): PKCS #7 in ECB and CBC, the stream tail in CFB and OFB, as openssl enc writes.
Public Const MV_ENCRYPT As Long = 1
Public Const MV_DECRYPT As Long = 0
Public Const MV_PADDING_DEFAULT As Long = 0
Public Const MV_PADDING_NONE As Long = 1
Public Const MV_PADDING_PKCS7 As Long = 2
Public Const MV_PADDING_STREAM As Long = 3
' Failures of the interface's own (200 and up, morvane/cipher.h); the control's codes (100 to
' 118) are those of its Status property. MvErrorName and MvErrorMeaning put any code in words.
Public Const MV_ERR_NO_LIBRARY As Long = 200
Public Const MV_ERR_HOST As Long = 201
Public Const MV_ERR_OVERLAP As Long = 202
Public Const MV_ERR_IV_NOT_HEX As Long = 203
Public Const MV_ERR_BAD_DIRECTION As Long = 204
Public Const MV_ERR_BAD_PADDING_CHOICE As Long = 205
Public Const MV_ERR_BUFFER_NOT_WHOLE_UNITS As Long = 206
Public Const MV_ERR_NOT_WHOLE_BLOCKS As Long = 207
Public Const MV_ERR_BAD_PADDING As Long = 208
Public Const MV_ERR_NO_ROOM As Long = 209
Public Const MV_ERR_STREAM_DONE As Long = 210

#If VBA7 Then
Private Declare PtrSafe Function SetDllDirectoryW Lib "kernel32" (ByVal folder As LongPtr) As Long
Private Declare PtrSafe Function lstrlenA Lib "kernel32" (ByVal text As LongPtr) As Long
Private Declare PtrSafe Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
    (ByRef destination As Any, ByVal source As LongPtr, ByVal length As LongPtr)

Public Declare PtrSafe Function mv_cipher_open Lib "morvane.dll" (ByRef cipher As LongPtr, _
    ByVal mode As Long, ByVal feedback_bits As Long, ByVal buffer_size As Long, _
    ByVal parity_check As Long, ByVal key_text As String, ByVal iv_text As String) As Long
' Pass the first element of Byte arrays: mv_cipher_encrypt(cipher, out(0), in(0), size).
Public Declare PtrSafe Function mv_cipher_encrypt Lib "morvane.dll" (ByVal cipher As LongPtr, _
    ByRef out_first As Byte, ByRef in_first As Byte, ByVal size As LongPtr) As Long
Public Declare PtrSafe Function mv_cipher_decrypt Lib "morvane.dll" (ByVal cipher As LongPtr, _
    ByRef out_first As Byte, ByRef in_first As Byte, ByVal size As LongPtr) As Long
Public Declare PtrSafe Function mv_cipher_reset Lib "morvane.dll" (ByVal cipher As LongPtr) As Long
Public Declare PtrSafe Sub mv_cipher_close Lib "morvane.dll" (ByVal cipher As LongPtr)
Public Declare PtrSafe Function mv_key_is_weak Lib "morvane.dll" (ByVal key_text As String) As Long
' out is a String of MV_KEY_TEXT_SIZE characters; the key text ends at its first vbNullChar.
Public Declare PtrSafe Function mv_key_set_parity Lib "morvane.dll" (ByVal out_text As String, _
    ByVal key_text As String) As Long
Public Declare PtrSafe Function mv_random_key Lib "morvane.dll" (ByVal out_text As String, _
    ByVal odd_parity As Long) As Long
Public Declare PtrSafe Function mv_control_version Lib "morvane.dll" (ByVal out_text As String) As Long
Public Declare PtrSafe Function mv_library_path Lib "morvane.dll" (ByVal path As String) As Long
' The path in UTF-16, as StrPtr gives it: any folder name (MvLibraryPath calls it).
Public Declare PtrSafe Function mv_library_path_w Lib "morvane.dll" (ByVal path As LongPtr) As Long
Public Declare PtrSafe Function mv_stream_open Lib "morvane.dll" (ByRef stream As LongPtr, _
    ByVal direction As Long, ByVal mode As Long, ByVal feedback_bits As Long, _
    ByVal padding As Long, ByVal buffer_size As Long, ByVal parity_check As Long, _
    ByVal key_text As String, ByVal iv_text As String) As Long
' out needs MvStreamRoom(in_size, buffer_size) bytes; pass the first elements of Byte arrays.
Public Declare PtrSafe Function mv_stream_update Lib "morvane.dll" (ByVal stream As LongPtr, _
    ByRef out_first As Byte, ByVal out_room As LongPtr, ByRef out_size As LongPtr, _
    ByRef in_first As Byte, ByVal in_size As LongPtr) As Long
Public Declare PtrSafe Function mv_stream_final Lib "morvane.dll" (ByVal stream As LongPtr, _
    ByRef out_first As Byte, ByVal out_room As LongPtr, ByRef out_size As LongPtr) As Long
Public Declare PtrSafe Sub mv_stream_close Lib "morvane.dll" (ByVal stream As LongPtr)
' One record of mv_records_transform: the call reads in_first to iv_text and writes out_size
' and status. The addresses are VarPtr of the first element of a Byte array (for iv_text, one
' that holds the digits and a zero byte), or 0.
Public Type MvRecord
    in_first As LongPtr
    in_size As LongPtr
    out_first As LongPtr
    out_room As LongPtr           ' MvRecordRoom(in_size) is always enough
    iv_first As LongPtr           ' the record's vector as 8 bytes, or 0 for iv_text
    iv_text As LongPtr            ' its vector as text, or 0 for the call's iv_text
    out_size As LongPtr
    status As Long
#If Win64 Then
    tail_padding As Long          ' as the C structure is padded to whole pointers
#End If
End Type
' Pass the first element of an array of MvRecord, and vbNullString for no shared vector.
Public Declare PtrSafe Function mv_records_transform Lib "morvane.dll" (ByVal direction As Long, _
    ByVal mode As Long, ByVal feedback_bits As Long, ByVal padding As Long, _
    ByVal parity_check As Long, ByVal key_text As String, ByVal iv_text As String, _
    ByRef records_first As MvRecord, ByVal count As LongPtr) As Long
Private Declare PtrSafe Function mv_error_name Lib "morvane.dll" (ByVal code As Long) As LongPtr
Private Declare PtrSafe Function mv_error_meaning Lib "morvane.dll" (ByVal code As Long) As LongPtr

Private Function TextAt(ByVal address As LongPtr) As String
#Else
Private Declare Function SetDllDirectoryW Lib "kernel32" (ByVal folder As Long) As Long
Private Declare Function lstrlenA Lib "kernel32" (ByVal text As Long) As Long
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" _
    (ByRef destination As Any, ByVal source As Long, ByVal length As Long)

Public Declare Function mv_cipher_open Lib "morvane.dll" (ByRef cipher As Long, _
    ByVal mode As Long, ByVal feedback_bits As Long, ByVal buffer_size As Long, _
    ByVal parity_check As Long, ByVal key_text As String, ByVal iv_text As String) As Long
Public Declare Function mv_cipher_encrypt Lib "morvane.dll" (ByVal cipher As Long, _
    ByRef out_first As Byte, ByRef in_first As Byte, ByVal size As Long) As Long
Public Declare Function mv_cipher_decrypt Lib "morvane.dll" (ByVal cipher As Long, _
    ByRef out_first As Byte, ByRef in_first As Byte, ByVal size As Long) As Long
Public Declare Function mv_cipher_reset Lib "morvane.dll" (ByVal cipher As Long) As Long
Public Declare Sub mv_cipher_close Lib "morvane.dll" (ByVal cipher As Long)
Public Declare Function mv_key_is_weak Lib "morvane.dll" (ByVal key_text As String) As Long
Public Declare Function mv_key_set_parity Lib "morvane.dll" (ByVal out_text As String, _
    ByVal key_text As String) As Long
Public Declare Function mv_random_key Lib "morvane.dll" (ByVal out_text As String, _
    ByVal odd_parity As Long) As Long
Public Declare Function mv_control_version Lib "morvane.dll" (ByVal out_text As String) As Long
Public Declare Function mv_library_path Lib "morvane.dll" (ByVal path As String) As Long
Public Declare Function mv_library_path_w Lib "morvane.dll" (ByVal path As Long) As Long
Public Declare Function mv_stream_open Lib "morvane.dll" (ByRef stream As Long, _
    ByVal direction As Long, ByVal mode As Long, ByVal feedback_bits As Long, _
    ByVal padding As Long, ByVal buffer_size As Long, ByVal parity_check As Long, _
    ByVal key_text As String, ByVal iv_text As String) As Long
Public Declare Function mv_stream_update Lib "morvane.dll" (ByVal stream As Long, _
    ByRef out_first As Byte, ByVal out_room As Long, ByRef out_size As Long, _
    ByRef in_first As Byte, ByVal in_size As Long) As Long
Public Declare Function mv_stream_final Lib "morvane.dll" (ByVal stream As Long, _
    ByRef out_first As Byte, ByVal out_room As Long, ByRef out_size As Long) As Long
Public Declare Sub mv_stream_close Lib "morvane.dll" (ByVal stream As Long)
Public Type MvRecord
    in_first As Long
    in_size As Long
    out_first As Long
    out_room As Long
    iv_first As Long
    iv_text As Long
    out_size As Long
    status As Long
End Type
Public Declare Function mv_records_transform Lib "morvane.dll" (ByVal direction As Long, _
    ByVal mode As Long, ByVal feedback_bits As Long, ByVal padding As Long, _
    ByVal parity_check As Long, ByVal key_text As String, ByVal iv_text As String, _
    ByRef records_first As MvRecord, ByVal count As Long) As Long
Private Declare Function mv_error_name Lib "morvane.dll" (ByVal code As Long) As Long
Private Declare Function mv_error_meaning Lib "morvane.dll" (ByVal code As Long) As Long

Private Function TextAt(ByVal address As Long) As String
#End If
    Dim length As Long
    length = lstrlenA(address)
    If length = 0 Then Exit Function
    Dim bytes() As Byte
    ReDim bytes(0 To length - 1)
    CopyMemory bytes(0), address, length
    TextAt = StrConv(bytes, vbUnicode)
End Function

' Puts the folder that holds morvane.dll and its companions on the DLL search path.
Public Sub MvUseFolder(ByVal folder As String)
    SetDllDirectoryW StrPtr(folder)
End Sub

' Chooses the morvane.vbx that ciphers opened from now on load, by any path: VBA's strings are
' UTF-16, which mv_library_path_w takes as they are (mv_library_path would get ANSI text).
Public Function MvLibraryPath(ByVal path As String) As Long
    MvLibraryPath = mv_library_path_w(StrPtr(path))
End Function

' Room that out needs in mv_stream_update for in_size bytes (0 for mv_stream_final), for the
' buffer_size the stream was opened with (0 for the default).
Public Function MvStreamRoom(ByVal in_size As Long, ByVal buffer_size As Long) As Long
    If buffer_size = 0 Then buffer_size = 8192
    MvStreamRoom = in_size + buffer_size + 8
End Function

' Room that a record's out needs in mv_records_transform: pkcs7 encryption adds up to 8 bytes.
Public Function MvRecordRoom(ByVal in_size As Long) As Long
    MvRecordRoom = in_size + 8
End Function

' "ERR_KEY_NOT_HEX" for 109.
Public Function MvErrorName(ByVal code As Long) As String
    MvErrorName = TextAt(mv_error_name(code))
End Function

' "key text holds a character that is not a hex digit" for 109.
Public Function MvErrorMeaning(ByVal code As Long) As String
    MvErrorMeaning = TextAt(mv_error_meaning(code))
End Function

' A key text the library wrote, without its zero byte.
Public Function MvText(ByVal written As String) As String
    Dim ending As Long
    ending = InStr(written, vbNullChar)
    If ending > 0 Then MvText = Left$(written, ending - 1) Else MvText = written
End Function
