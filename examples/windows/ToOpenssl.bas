Attribute VB_Name = "ToOpenssl"
' Reads a file that a Visual Basic program wrote with DESMode 1 (CBC) and BufferSize 100 and
' writes it again as `openssl enc -des-cbc -K KEY -iv IV` would have written the plain text
' (PKCS #7 padding, every byte encrypted), 64 KiB at a time. Needs the module Morvane.bas.
Option Explicit

Private Const PIECE As Long = 65536

Public Sub WriteForOpenssl(ByVal folder As String, ByVal key As String, ByVal iv As String, _
                           ByVal inPath As String, ByVal outPath As String)
    MvUseFolder folder                        ' where morvane.dll and its companions are
    If MvLibraryPath(folder & "\morvane.vbx") <> MV_OK Then Err.Raise vbObjectError + 200, , _
        "morvane.vbx is not in " & folder
#If VBA7 Then
    Dim reader As LongPtr, writer As LongPtr, plainSize As LongPtr, outSize As LongPtr
#Else
    Dim reader As Long, writer As Long, plainSize As Long, outSize As Long
#End If
    Dim status As Long
    status = mv_stream_open(reader, MV_DECRYPT, MV_MODE_CBC, 64, MV_PADDING_NONE, 100, 0, key, iv)
    If status = MV_OK Then
        status = mv_stream_open(writer, MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, 0, _
                                key, iv)
    End If
    If status <> MV_OK Then
        mv_stream_close reader
        Err.Raise vbObjectError + status, , MvErrorName(status) & ": " & MvErrorMeaning(status)
    End If

    Dim source As Integer, target As Integer, left As Long, size As Long
    Dim data() As Byte, plain() As Byte, cipher() As Byte
    ReDim plain(0 To MvStreamRoom(PIECE, 100) - 1)
    ReDim cipher(0 To MvStreamRoom(MvStreamRoom(PIECE, 100), 0) - 1)
    source = FreeFile
    Open inPath For Binary Access Read As #source
    target = FreeFile
    Open outPath For Binary Access Write As #target
    left = LOF(source)
    Do While left > 0 And status = MV_OK
        size = PIECE
        If left < size Then size = left
        ReDim data(0 To size - 1)
        Get #source, , data
        left = left - size
        status = mv_stream_update(reader, plain(0), UBound(plain) + 1, plainSize, data(0), size)
        If status = MV_OK And plainSize > 0 Then
            status = mv_stream_update(writer, cipher(0), UBound(cipher) + 1, outSize, _
                                      plain(0), plainSize)
            If status = MV_OK And outSize > 0 Then PutBytes target, cipher, outSize
        End If
    Loop
    ' The reader's last short record, then the writer's padded end.
    If status = MV_OK Then status = mv_stream_final(reader, plain(0), UBound(plain) + 1, plainSize)
    If status = MV_OK And plainSize > 0 Then
        status = mv_stream_update(writer, cipher(0), UBound(cipher) + 1, outSize, plain(0), plainSize)
        If status = MV_OK And outSize > 0 Then PutBytes target, cipher, outSize
    End If
    If status = MV_OK Then status = mv_stream_final(writer, cipher(0), UBound(cipher) + 1, outSize)
    If status = MV_OK And outSize > 0 Then PutBytes target, cipher, outSize
    Close #source
    Close #target
    mv_stream_close reader
    mv_stream_close writer
    Erase plain                               ' the plain text, as far as VBA lets go of it
    If status <> MV_OK Then
        Kill outPath                          ' no half-written file
        Err.Raise vbObjectError + status, , MvErrorName(status) & ": " & MvErrorMeaning(status)
    End If
End Sub

Private Sub PutBytes(ByVal file As Integer, ByRef bytes() As Byte, ByVal count As Long)
    Dim part() As Byte
    ReDim part(0 To count - 1)
    Dim index As Long
    For index = 0 To count - 1
        part(index) = bytes(index)
    Next
    Put #file, , part
End Sub
