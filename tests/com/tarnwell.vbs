' Morvane.Tarnwell from VBScript, as a ported Visual Basic program uses it: every property set
' and read, the statuses the control gives, the text forms in every mode. Lines "out NAME VALUE"
' are cipher text that run-script-tests.sh holds to openssl enc and to the tool; "FAIL" lines are
' checks made here; the last line is "end" and the number of failures.
Option Explicit
On Error Resume Next

Const Key = "0123456789abcdef"
Const Vector = "1234567890abcdef"
Const ErrBase = &H80040000
Dim failures : failures = 0

Sub Check(label, got, want)
    If CStr(got) <> CStr(want) Then
        WScript.Echo "FAIL " & label & ": got [" & got & "], want [" & want & "]"
        failures = failures + 1
    End If
End Sub

' The last call raised no error.
Sub NoError(label)
    If Err.Number <> 0 Then
        WScript.Echo "FAIL " & label & ": error " & Hex(Err.Number) & " " & Err.Description
        failures = failures + 1
    End If
    Err.Clear
End Sub

' The last call failed with the status as its error number and in Status.
Sub Failed(label, T, status)
    Check label & " error", Err.Number - ErrBase, status
    Check label & " Status", T.Status, status
    If InStr(Err.Description, "(" & status & ")") = 0 Then
        WScript.Echo "FAIL " & label & ": the description [" & Err.Description & "] names no status"
        failures = failures + 1
    End If
    Err.Clear
End Sub

Function NewControl()
    Set NewControl = CreateObject("Morvane.Tarnwell")
    NoError "CreateObject"
End Function

' The object under both names, with the control's values at creation.
Dim T, T1
Set T = NewControl()
Set T1 = CreateObject("Morvane.Tarnwell.1")
NoError "CreateObject of the versioned name"
Check "Version", T.Version, "1.10"
Check "DESMode at creation", T.DESMode, 0
Check "BlockSize at creation", T.BlockSize, 64
Check "BufferSize at creation", T.BufferSize, 8
Check "ParityCheck at creation", T.ParityCheck, 0
Check "Status at creation", T.Status, 0
Check "CipherKey at creation", T.CipherKey, ""
Check "InitVector at creation", T.InitVector, ""
Check "two handles", (T.Handle >= 0 And T1.Handle >= 0 And T.Handle <> T1.Handle), True
Set T1 = Nothing

' Property sets in order on one control: each gives the control's status, and none an error.
Dim steps, i, parts
steps = Array( _
    "CipherKey|0123456789abcdeg|109", _
    "CipherKey|0123456789abcde|108", _
    "CipherKey|0123456789ABCDEF and more|0", _
    "InitVector|123456789012345|110", _
    "InitVector|x234567890abcdef|109", _
    "InitVector|1234567890abcdef|0", _
    "DESMode|4|100", _
    "DESMode|2|0", _
    "BlockSize|12|107", _
    "BlockSize|0|107", _
    "BlockSize|16|0", _
    "DESMode|3|0", _
    "BlockSize|72|107", _
    "DESMode|1|0", _
    "BufferSize|-1|111", _
    "BufferSize|24|0", _
    "ParityCheck|2|106", _
    "ParityCheck|1|106", _
    "CipherKey|0022446688aaccee|112", _
    "CipherKey|0123456789abcdef|0", _
    "ParityCheck|0|0", _
    "CipherKey|0022446688aaccee|0")
For i = 0 To UBound(steps)
    parts = Split(steps(i), "|")
    Select Case parts(0)
        Case "CipherKey" : T.CipherKey = parts(1)
        Case "InitVector" : T.InitVector = parts(1)
        Case "DESMode" : T.DESMode = CInt(parts(1))
        Case "BlockSize" : T.BlockSize = CInt(parts(1))
        Case "BufferSize" : T.BufferSize = CInt(parts(1))
        Case "ParityCheck" : T.ParityCheck = CInt(parts(1))
    End Select
    NoError "set " & steps(i)
    Check "Status after " & parts(0) & " = " & parts(1), T.Status, parts(2)
Next
' What the host stored reads back, refused or not; DESMode 1 set BlockSize 64.
Check "CipherKey read", T.CipherKey, "0022446688aaccee"
Check "InitVector read", T.InitVector, "1234567890abcdef"
Check "DESMode read", T.DESMode, 1
Check "BlockSize read", T.BlockSize, 64
Check "BufferSize read", T.BufferSize, 24

' RandomKey: a fresh key at each read, with odd parity under ParityCheck 1.
Dim first, second
first = T.RandomKey
second = T.RandomKey
Check "RandomKey length", Len(first), 16
Check "RandomKey lower case", LCase(first), first
Check "RandomKey fresh", (first <> second), True
T.ParityCheck = 1
first = T.RandomKey
Check "RandomKey with parity", T.SetKeyParity(first), first
Check "RandomKey not weak", T.WeakKey(first), False
T.ParityCheck = 0
NoError "RandomKey"

' The key functions.
Check "WeakKey of a weak key", T.WeakKey("0101010101010101"), True
Check "WeakKey of a semi-weak key", T.WeakKey("E001E001F101F101"), True
Check "WeakKey of a parity bit off", T.WeakKey("0101010101010100"), False
Check "SetKeyParity", T.SetKeyParity("0022446688AACCEEFF"), "0123456789abcdef"
NoError "key functions"
Dim answer
answer = T.WeakKey("0101")
Failed "WeakKey of short text", T, 108
answer = T.SetKeyParity("01010101010101zz")
Failed "SetKeyParity of text that is not hex", T, 109

' The text forms in every mode: one whole message from InitVector each, the chain of the
' buffer methods untouched. The cipher text goes out for openssl enc and the tool to check.
Dim modes, plains, mode, plain, cipher, back, label
modes = Array("0 64", "1 64", "2 8", "2 16", "2 40", "2 64", "3 8", "3 24", "3 56", "3 64")
plains = Array("", "4e6f77", "4e6f772069732074", _
               "4e6f77206973207468652074696d6520666f7220616c6c2000ff7f80")
Dim C : Set C = NewControl()
C.CipherKey = Key
C.InitVector = Vector
For Each mode In modes
    parts = Split(mode)
    C.DESMode = CInt(parts(0))
    C.BlockSize = CInt(parts(1))
    Check "Status in mode " & mode, C.Status, 0
    For i = 0 To UBound(plains)
        label = parts(0) & "-" & parts(1) & "-" & i
        cipher = C.EncryptHex(plains(i))
        NoError "EncryptHex " & label
        WScript.Echo "out hex-" & label & " " & cipher
        back = C.DecryptHex(UCase(cipher))
        NoError "DecryptHex " & label
        Check "DecryptHex " & label, back, plains(i)
    Next
    ' A string's ANSI bytes, in base64 as openssl enc -a writes it (64 characters a line).
    plain = "Now is the time for all good men to come to the aid of their party, " & _
            "and some more text to pass one line of base64."
    cipher = C.EncryptBase64(plain)
    NoError "EncryptBase64 " & mode
    WScript.Echo "out base64-" & parts(0) & "-" & parts(1) & " " & Replace(cipher, vbLf, "|")
    Check "DecryptBase64 " & mode, C.DecryptBase64(cipher), plain
    Check "DecryptBase64 with CR LF " & mode, C.DecryptBase64(Replace(cipher, vbLf, vbCrLf)), plain
    NoError "DecryptBase64 " & mode
Next

' Failures of the text forms: the status in Err.Number and Status, or, for an argument that
' is not hex or base64 at all, an argument error that leaves Status alone.
Dim fresh : Set fresh = NewControl()
answer = fresh.EncryptHex("00")
Failed "EncryptHex without a key", fresh, 115
fresh.CipherKey = Key
fresh.DESMode = 1
answer = fresh.EncryptHex("00")
Failed "EncryptHex without a vector", fresh, 116
fresh.InitVector = Vector
answer = fresh.DecryptHex("00112233445566")
Failed "DecryptHex of a partial block", fresh, 207
answer = fresh.DecryptHex("e5c7cdde872bf27c")
Failed "DecryptHex of bad padding", fresh, 208
fresh.DESMode = 1
answer = fresh.EncryptHex("0g")
Check "EncryptHex of text that is not hex", Hex(Err.Number), "80070057"
Check "Status after an argument error", fresh.Status, 0
Err.Clear
answer = fresh.DecryptBase64("not base64!")
Check "DecryptBase64 of text that is not base64", Hex(Err.Number), "80070057"
Err.Clear

' The string methods: MVENCRYPTSTRING's record, the first BufferSize bytes; the rest copied.
Dim S : Set S = NewControl()
S.CipherKey = Key
S.BufferSize = 8
cipher = S.EncryptString("Now is t and the rest")
NoError "EncryptString"
Check "EncryptString keeps the length", Len(cipher), 21
Check "EncryptString copies the rest", Mid(cipher, 9), " and the rest"
Check "DecryptString", S.DecryptString(cipher), "Now is t and the rest"
answer = S.EncryptString("short")
Failed "EncryptString shorter than BufferSize", S, 117
S.BufferSize = 0
answer = S.EncryptString("Now is t")
Failed "EncryptString with BufferSize 0", S, 105

' A script's array of numbers through the buffer methods comes back as one it can index: the
' FIPS 81 sample's first block in ECB.
Function HexOf(numbers)
    Dim k
    HexOf = ""
    For k = 0 To UBound(numbers)
        HexOf = HexOf & Right("0" & LCase(Hex(numbers(k))), 2)
    Next
End Function
Dim B : Set B = NewControl()
B.CipherKey = Key
B.BufferSize = 8
cipher = B.EncryptBuffer(Array(&H4e, &H6f, &H77, &H20, &H69, &H73, &H20, &H74))
NoError "EncryptBuffer of an array"
Check "EncryptBuffer of an array", HexOf(cipher), "3fa40e8a984d4815"
Check "DecryptBuffer of an array", HexOf(B.DecryptBuffer(cipher)), "4e6f772069732074"
answer = B.EncryptBuffer(Empty)
Failed "EncryptBuffer of nothing", B, 103

' Reset: MVRESET restarts the string methods' chain from InitVector.
S.BufferSize = 8
S.DESMode = 1
S.InitVector = Vector
first = S.EncryptString("Now is t")
second = S.EncryptString("Now is t")
S.Reset
NoError "Reset"
Check "chain carried", (first <> second), True
Check "chain restarted", S.EncryptString("Now is t"), first

' A control drawn when all 20 instances are taken: Handle -1, Status 113, and 114 for every set.
Dim controls(20), n, spare
For n = 0 To 20
    Set controls(n) = CreateObject("Morvane.Tarnwell")
    If controls(n).Handle = -1 Then Exit For
Next
Check "a control without an instance", controls(n).Handle, -1
Check "Status of a control without an instance", controls(n).Status, 113
controls(n).DESMode = 1
Check "DESMode without an instance", controls(n).Status, 114
Err.Clear
For i = 0 To n
    Set controls(i) = Nothing
Next
Set spare = NewControl()
Check "a handle given back", (spare.Handle >= 0), True

WScript.Echo "end " & failures
