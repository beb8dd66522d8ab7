Attribute VB_Name = "Morvane"
' Morvane for VBA (Office 2010 and later, 32- and 64-bit) and VB6: the declarations of
' morvane.dll, the Tarnwell control's DES cipher behind a small C interface. Every function
' returns 0 or a status code; MvErrorName and MvErrorMeaning put a code in words.
'
' Windows finds morvane.dll's companions (morvane_platform.dll, morvane.vbx) in its folder only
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
