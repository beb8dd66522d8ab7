// Morvane.Tarnwell from JScript: the buffer methods (Byte arrays in, Byte arrays out) under the
// control's record rule, the chain carried from call to call and restarted by Reset, errors as
// exceptions. Lines "out NAME HEX" go to run-script-tests.sh, which holds them to openssl enc;
// "FAIL" lines are checks made here; the last line is "end" and the number of failures.
var failures = 0;
var ErrBase = 0x80040000;

function check(label, got, want) {
    if (String(got) !== String(want)) {
        WScript.Echo("FAIL " + label + ": got [" + got + "], want [" + want + "]");
        failures++;
    }
}

// A script's numbers as the SAFEARRAY of Variants a Visual Basic array is.
function arrayOf(bytes) {
    var items = new ActiveXObject("Scripting.Dictionary");
    for (var i = 0; i < bytes.length; i++) {
        items.Add(i, bytes[i]);
    }
    return items.Items();
}

function bytesOfHex(hex) {
    var bytes = [];
    for (var i = 0; i < hex.length; i += 2) {
        bytes.push(parseInt(hex.substr(i, 2), 16));
    }
    return bytes;
}

function hexOf(byteArray) {
    var bytes = new VBArray(byteArray).toArray();
    var text = "";
    for (var i = 0; i < bytes.length; i++) {
        text += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    }
    return text;
}

// The status of the exception a failing method raised.
function statusOf(call) {
    try {
        call();
    } catch (e) {
        return (e.number - ErrBase) & 0xffff;
    }
    return 0;
}

function control(mode, width, bufferSize) {
    var T = new ActiveXObject("Morvane.Tarnwell");
    T.CipherKey = "0123456789abcdef";
    T.InitVector = "1234567890abcdef";
    T.DESMode = mode;
    T.BlockSize = width;
    T.BufferSize = bufferSize;
    check("Status of the control " + mode + " " + width + " " + bufferSize, T.Status, 0);
    return T;
}

// 48 bytes of FIPS 81's sample and more, every byte a number the test can name.
var plain = bytesOfHex("4e6f77206973207468652074696d6520666f7220616c6c20" +
                       "00ff7f80010203040506070809fefdfcfbfaf9f8f7f6f5f4");

// Records of BufferSize in one chain: whole records give one run of the mode, in every mode;
// a record that is not whole units keeps its last bytes as they were.
var cases = [[0, 64, 16], [1, 64, 24], [2, 8, 5], [2, 64, 16], [3, 8, 48], [3, 64, 8],
             [0, 64, 10], [1, 64, 12], [2, 24, 10], [3, 16, 7]];
for (var c = 0; c < cases.length; c++) {
    var mode = cases[c][0], width = cases[c][1], size = cases[c][2];
    var label = mode + "-" + width + "-" + size;
    var T = control(mode, width, size);
    var cipher = T.EncryptBuffer(arrayOf(plain));
    WScript.Echo("out buffer-" + label + " " + hexOf(cipher));
    T.InitVector = "1234567890abcdef";
    // The Byte array that came out goes back in as it is.
    check("DecryptBuffer " + label, hexOf(T.DecryptBuffer(cipher)), hexOf(arrayOf(plain)));
}

// The chain goes on from call to call, whatever the direction, until Reset.
var T = control(1, 64, 8);
var firstHalf = hexOf(T.EncryptBuffer(arrayOf(plain.slice(0, 16))));
var secondHalf = hexOf(T.EncryptBuffer(arrayOf(plain.slice(16, 48))));
WScript.Echo("out chained " + firstHalf + secondHalf);
T.Reset();
check("Reset restarts the chain", hexOf(T.EncryptBuffer(arrayOf(plain.slice(0, 16)))), firstHalf);
// A new key, mode or width carries the chain on; only InitVector and Reset restart it.
T.Reset();
T.EncryptBuffer(arrayOf(plain.slice(0, 16)));
T.DESMode = 2;
T.BlockSize = 8;
T.CipherKey = "0123456789abcdef";
WScript.Echo("out carried " + hexOf(T.EncryptBuffer(arrayOf(plain.slice(16, 24)))));

// Failures: the status as the exception's number and in Status.
var fresh = new ActiveXObject("Morvane.Tarnwell");
check("EncryptBuffer without a key", statusOf(function () { fresh.EncryptBuffer(arrayOf(plain)); }), 115);
check("Status without a key", fresh.Status, 115);
fresh.CipherKey = "0123456789abcdef";
check("EncryptBuffer of nothing", statusOf(function () { fresh.EncryptBuffer(null); }), 103);
fresh.BufferSize = 0;
check("EncryptBuffer with BufferSize 0", statusOf(function () { fresh.EncryptBuffer(arrayOf(plain)); }), 105);
fresh.DESMode = 2;
check("EncryptBuffer in CFB with no width set", statusOf(function () { fresh.EncryptBuffer(arrayOf(plain)); }), 116);
fresh.InitVector = "1234567890abcdef";
check("EncryptBuffer in CFB with no width set", statusOf(function () { fresh.EncryptBuffer(arrayOf(plain)); }), 107);
var refused = "none";
try {
    fresh.EncryptBuffer("not an array");
} catch (e) {
    refused = (e.number >>> 0).toString(16);
}
check("EncryptBuffer of a string", refused, "80020005");

// The text forms from JScript too.
var H = control(1, 64, 8);
WScript.Echo("out hex-1-64-2 " + H.EncryptHex("4e6f772069732074"));
check("DecryptHex", H.DecryptHex(H.EncryptHex("4e6f772069732074")), "4e6f772069732074");

WScript.Echo("end " + failures);
