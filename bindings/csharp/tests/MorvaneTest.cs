// The C# classes of Morvane.cs against the library: known answers, openssl enc's bytes, pieces,
// every failure as its code, the release of cipher instances, and the status constants against
// the C header and the VBA module.
//
//     mono MorvaneTest.exe CIPHER-HEADER VBA-MODULE
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text.RegularExpressions;

static class MorvaneTest
{
    const string Key = "0123456789abcdef";
    const string Iv = "1234567890abcdef";
    // The FIPS 81 sample text, "Now is the time for all ".
    static readonly byte[] Sample = Hex("4e6f77206973207468652074696d6520666f7220616c6c20");

    static string headerPath, vbaPath;
    static int failures;

    static byte[] Hex(string digits)
    {
        return Enumerable.Range(0, digits.Length / 2)
            .Select(index => Convert.ToByte(digits.Substring(index * 2, 2), 16))
            .ToArray();
    }

    static string HexOf(byte[] bytes) =>
        string.Concat(bytes.Select(value => value.ToString("x2")));

    static void Expect(bool condition, string what)
    {
        if (!condition)
            throw new Exception(what);
    }

    static void ExpectBytes(byte[] actual, byte[] expected, string what)
    {
        if (!actual.SequenceEqual(expected))
            throw new Exception(what + ": " + HexOf(actual) + ", expected " + HexOf(expected));
    }

    static void ExpectFailure(int code, Action action, string what)
    {
        try
        {
            action();
        }
        catch (MorvaneException error)
        {
            if (error.Code != code)
                throw new Exception(what + ": status " + error.Code + ", expected " + code +
                                    " (" + error.Message + ")");
            Expect(error.Name == Morvane.ErrorName(code) &&
                       error.Meaning == Morvane.ErrorMeaning(code),
                   what + ": the name or meaning of " + code);
            // Words first, the status after.
            Expect(error.Message.EndsWith(error.Meaning + " (status " + code + " " +
                                          error.Name + ")"),
                   what + ": message '" + error.Message + "'");
            return;
        }
        throw new Exception(what + ": no MorvaneException " + code);
    }

    static byte[] RandomBytes(int size, int seed)
    {
        var bytes = new byte[size];
        new Random(seed).NextBytes(bytes);
        return bytes;
    }

    // The FIPS 81 known answers through one control with BufferSize 24, and back in place.
    static void KnownAnswers()
    {
        var rows = new[] {
            (Morvane.DesMode.Ecb, 64, "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"),
            (Morvane.DesMode.Cbc, 64, "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"),
            (Morvane.DesMode.Cfb, 8, "f31fda07011462ee187f43d80a7cd9b5b0d290da6e5b9a87"),
            (Morvane.DesMode.Cfb, 64, "f3096249c7f46e51a69e839b1a92f78403467133898ea622"),
            (Morvane.DesMode.Ofb, 8, "f34a2850c9c64985d684ad96d772e2f243ea499abee8ae95"),
            (Morvane.DesMode.Ofb, 64, "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"),
        };
        foreach (var row in rows)
        {
            var (mode, bits, expected) = row;
            string name = mode + "-" + bits;
            using (var cipher = new Morvane.Cipher(mode, Key, Iv, bits, bufferSize: 24))
            {
                byte[] encrypted = cipher.Encrypt(Sample);
                ExpectBytes(encrypted, Hex(expected), name);
                cipher.Reset();
                cipher.Decrypt(encrypted, encrypted);  // in place
                ExpectBytes(encrypted, Sample, name + " back");
            }
        }
    }

    // The control's record rule: a record's bytes after its last whole unit are copied.
    static void RecordsAndSpans()
    {
        byte[] plain = RandomBytes(205, 1);
        var framed = new byte[plain.Length + 10];
        for (int index = 0; index < framed.Length; ++index)
            framed[index] = 0xa5;
        using (var cipher = new Morvane.Cipher(Morvane.DesMode.Cbc, Key, Iv, bufferSize: 100))
        {
            cipher.Encrypt(plain, new Span<byte>(framed, 5, plain.Length));
            Expect(framed.Take(5).Concat(framed.Skip(5 + plain.Length)).All(b => b == 0xa5),
                   "bytes outside the output span are untouched");
            byte[] encrypted = new Span<byte>(framed, 5, plain.Length).ToArray();
            // 100-byte records: 96 encrypted and 4 as they were; the last 5 are less than a unit.
            foreach (int at in new[] { 96, 196, 200 })
                ExpectBytes(encrypted.Skip(at).Take(4).ToArray(), plain.Skip(at).Take(4).ToArray(),
                            "the bytes at " + at + " are copied");
            Expect(!encrypted.Take(96).SequenceEqual(plain.Take(96)), "the first record is encrypted");
            cipher.Reset();
            ExpectBytes(cipher.Decrypt(encrypted), plain, "back");
            Expect(cipher.Encrypt(new byte[0]).Length == 0, "no data");
            try
            {
                cipher.Encrypt(plain, new byte[plain.Length - 1]);
                throw new Exception("an output shorter than the input is taken");
            }
            catch (ArgumentException)
            {
            }
        }
    }

    // openssl enc, when the machine has it: the bytes the stream must give.
    static byte[] Openssl(string cipherName, byte[] input, bool decrypt = false)
    {
        var start = new ProcessStartInfo("openssl") {
            Arguments = "enc " + (decrypt ? "-d " : "") + "-" + cipherName + " -K " + Key +
                        (cipherName == "des-ecb" ? "" : " -iv " + Iv) +
                        " -provider legacy -provider default",
            UseShellExecute = false,
            RedirectStandardInput = true,
            RedirectStandardOutput = true,
        };
        using (var process = Process.Start(start))
        {
            var output = new MemoryStream();
            var reader = process.StandardOutput.BaseStream.CopyToAsync(output);
            process.StandardInput.BaseStream.Write(input, 0, input.Length);
            process.StandardInput.Close();
            reader.Wait();
            process.WaitForExit();
            Expect(process.ExitCode == 0, "openssl enc -" + cipherName + " failed");
            return output.ToArray();
        }
    }

    static bool HaveOpenssl()
    {
        try
        {
            Openssl("des-cbc", new byte[1]);
            return true;
        }
        catch (Exception)
        {
            return false;
        }
    }

    // With the default padding a stream gives openssl enc's bytes at every length, and reads
    // them back.
    static void StreamsAsOpenssl()
    {
        var modes = new[] {
            (Morvane.DesMode.Ecb, 64, "des-ecb"),  (Morvane.DesMode.Cbc, 64, "des-cbc"),
            (Morvane.DesMode.Cfb, 8, "des-cfb8"),  (Morvane.DesMode.Cfb, 64, "des-cfb"),
            (Morvane.DesMode.Ofb, 64, "des-ofb"),
        };
        bool openssl = HaveOpenssl();
        if (!openssl)
            Console.WriteLine("  (no openssl command: the streams are checked against each other)");
        foreach (var setting in modes)
            foreach (int length in new[] { 0, 1, 7, 8, 9, 1000, 20000 })
            {
                var (mode, bits, name) = setting;
                string row = name + " of " + length + " bytes";
                byte[] plain = RandomBytes(length, length);
                byte[] encrypted = Morvane.Stream.Encrypt(plain, mode, Key, Iv, bits);
                if (openssl)
                    ExpectBytes(encrypted, Openssl(name, plain), row);
                ExpectBytes(Morvane.Stream.Decrypt(encrypted, mode, Key, Iv, bits), plain,
                            row + " back");
            }
    }

    // mv_records_transform through its declaration: each record is what a stream gives it, with
    // the call's vector, its own bytes or its own text; a record with a bad vector fails alone.
    static void RecordBatch()
    {
        var cbc = Morvane.DesMode.Cbc;
        const string OwnIv = "fedcba9876543210";
        byte[][] inputs = { RandomBytes(0, 1), RandomBytes(13, 2), RandomBytes(64, 3),
                            RandomBytes(31, 4), RandomBytes(8, 5) };
        // The vector of each record: the call's, 8 bytes, text, text that is not a vector.
        string[] texts = { null, null, OwnIv + "\0", "f1e2\0", null };
        byte[][] vectors = { null, Hex(OwnIv), null, null, null };
        var pins = new List<System.Runtime.InteropServices.GCHandle>();
        Func<object, IntPtr> pin = item => {
            var handle = System.Runtime.InteropServices.GCHandle.Alloc(
                item, System.Runtime.InteropServices.GCHandleType.Pinned);
            pins.Add(handle);
            return handle.AddrOfPinnedObject();
        };
        var outputs = inputs.Select(input => new byte[Morvane.RecordRoom(input.Length)]).ToArray();
        var records = new Morvane.Record[inputs.Length];
        try
        {
            for (int index = 0; index < inputs.Length; ++index)
                records[index] = new Morvane.Record {
                    Input = inputs[index].Length == 0 ? IntPtr.Zero : pin(inputs[index]),
                    InputSize = (UIntPtr)inputs[index].Length,
                    Output = pin(outputs[index]),
                    OutputRoom = (UIntPtr)outputs[index].Length,
                    Iv = vectors[index] == null ? IntPtr.Zero : pin(vectors[index]),
                    IvText = texts[index] == null ? IntPtr.Zero
                                                  : pin(System.Text.Encoding.ASCII.GetBytes(texts[index])),
                    Status = -1,
                };
            int code = Morvane.mv_records_transform(Morvane.Encrypt, Morvane.ModeCbc, 64,
                                                    Morvane.PaddingDefault, 0, Key, Iv, records,
                                                    (UIntPtr)records.Length);
            Expect(code == Morvane.ErrIvTooShort, "the batch gives " + Morvane.ErrorName(code));
        }
        finally
        {
            foreach (var handle in pins)
                handle.Free();
        }
        for (int index = 0; index < inputs.Length; ++index)
        {
            string row = "record " + index;
            if (index == 3)
            {
                Expect(records[index].Status == Morvane.ErrIvTooShort &&
                           (ulong)records[index].OutputSize == 0, row + " fails alone");
                continue;
            }
            string iv = index == 1 || index == 2 ? OwnIv : Iv;
            Expect(records[index].Status == Morvane.Ok, row + ": " + records[index].Status);
            ExpectBytes(outputs[index].Take((int)(ulong)records[index].OutputSize).ToArray(),
                        Morvane.Stream.Encrypt(inputs[index], cbc, Key, iv), row);
        }
        Expect(Morvane.mv_records_transform(Morvane.Encrypt, Morvane.ModeCbc, 64,
                                            Morvane.PaddingDefault, 0, Key + "00", Iv, records,
                                            (UIntPtr)records.Length) == Morvane.ErrKeyNotHex,
               "a key text longer than 16 digits is refused");
    }

    // Pieces of any size give the one-call bytes, into output spans of just the room asked,
    // and in place.
    static void StreamPieces()
    {
        byte[] plain = RandomBytes(5003, 7);
        byte[] whole = Morvane.Stream.Encrypt(plain, Morvane.DesMode.Cbc, Key, Iv, bufferSize: 96);
        int[] cuts = { 0, 1, 13, 96, 97, 1000, 2500 };
        foreach (bool inPlace in new[] { false, true })
            using (var stream = new Morvane.Stream(Morvane.Direction.Encrypt, Morvane.DesMode.Cbc,
                                                   Key, Iv, bufferSize: 96))
            {
                var result = new List<byte>();
                int at = 0;
                for (int piece = 0; at < plain.Length; ++piece)
                {
                    int size = Math.Min(cuts[piece % cuts.Length], plain.Length - at);
                    var work = new byte[stream.Room(size)];
                    int written;
                    if (inPlace)
                    {
                        Array.Copy(plain, at, work, 0, size);
                        written = stream.Update(new ReadOnlySpan<byte>(work, 0, size), work);
                    }
                    else
                    {
                        written = stream.Update(new ReadOnlySpan<byte>(plain, at, size), work);
                    }
                    result.AddRange(work.Take(written));
                    at += size;
                }
                result.AddRange(stream.Final());
                ExpectBytes(result.ToArray(), whole, inPlace ? "in place" : "apart");
            }
    }

    // Each mistake gives its own code, with its name and meaning.
    static void Failures()
    {
        var cbc = Morvane.DesMode.Cbc;
        var encrypt = Morvane.Direction.Encrypt;
        var decrypt = Morvane.Direction.Decrypt;
        byte[] good = Morvane.Stream.Encrypt(Sample, cbc, Key, Iv);
        byte[] damaged = (byte[])good.Clone();
        damaged[damaged.Length - 1] ^= 0x5a;
        var rows = new (string, int, Action)[] {
            ("key not hex", Morvane.ErrKeyNotHex,
             () => new Morvane.Cipher(cbc, "0123456789abcdeg", Iv).Dispose()),
            ("key too short", Morvane.ErrKeyTooShort,
             () => new Morvane.Stream(encrypt, cbc, "0123", Iv).Dispose()),
            ("no key", Morvane.ErrNoKey, () => new Morvane.Cipher(cbc, null, Iv).Dispose()),
            ("vector not hex", Morvane.MvErrIvNotHex,
             () => new Morvane.Stream(encrypt, cbc, Key, "x234567890abcdef").Dispose()),
            ("no vector in cbc", Morvane.ErrNoIv, () => new Morvane.Cipher(cbc, Key).Dispose()),
            ("a character outside ASCII", Morvane.ErrKeyNotHex,
             () => new Morvane.Cipher(cbc, "0123456789abcde\u00e9", Iv).Dispose()),
            ("width 12", Morvane.ErrBadBlockSize,
             () => new Morvane.Cipher(Morvane.DesMode.Cfb, Key, Iv, 12).Dispose()),
            ("width 12, the stream's default buffer size", Morvane.ErrBadBlockSize,
             () => new Morvane.Stream(encrypt, Morvane.DesMode.Cfb, Key, Iv, 12).Dispose()),
            ("stream key longer than 16 digits", Morvane.ErrKeyNotHex,
             () => new Morvane.Stream(encrypt, cbc, Key + "zz!!", Iv).Dispose()),
            ("stream vector of 20 characters", Morvane.MvErrIvNotHex,
             () => new Morvane.Stream(encrypt, cbc, Key, Iv + "abcd").Dispose()),
            ("mode 7", Morvane.ErrBadMode,
             () => new Morvane.Cipher((Morvane.DesMode)7, Key, Iv).Dispose()),
            ("buffer size 0", Morvane.ErrNoBuffer,
             () => new Morvane.Cipher(cbc, Key, Iv, bufferSize: 0).Dispose()),
            ("even parity checked", Morvane.ErrKeyParity,
             () => new Morvane.Cipher(cbc, "0000000000000000", Iv, parityCheck: true).Dispose()),
            ("direction 5", Morvane.MvErrBadDirection,
             () => new Morvane.Stream((Morvane.Direction)5, cbc, Key, Iv).Dispose()),
            ("pkcs7 in cfb", Morvane.MvErrBadPaddingChoice,
             () => new Morvane.Stream(encrypt, Morvane.DesMode.Cfb, Key, Iv,
                                      padding: Morvane.Padding.Pkcs7).Dispose()),
            ("pkcs7 over 100-byte records", Morvane.MvErrBufferNotWholeUnits,
             () => new Morvane.Stream(encrypt, cbc, Key, Iv, bufferSize: 100).Dispose()),
            ("damaged padding", Morvane.MvErrBadPadding,
             () => Morvane.Stream.Decrypt(damaged, cbc, Key, Iv)),
            ("cut short", Morvane.MvErrNotWholeBlocks,
             () => Morvane.Stream.Decrypt(good.Take(good.Length - 3).ToArray(), cbc, Key, Iv)),
            ("too little room", Morvane.MvErrNoRoom,
             () => {
                 using (var stream = new Morvane.Stream(encrypt, cbc, Key, Iv, bufferSize: 8))
                     stream.Update(Sample, new byte[Sample.Length - 1]);
             }),
            ("update after final", Morvane.MvErrStreamDone,
             () => {
                 using (var stream = new Morvane.Stream(decrypt, cbc, Key, Iv))
                 {
                     stream.Update(good);
                     stream.Final();
                     stream.Update(good);
                 }
             }),
            ("partly overlapping spans", Morvane.MvErrOverlap,
             () => {
                 var data = new byte[32];
                 using (var cipher = new Morvane.Cipher(cbc, Key, Iv))
                     cipher.Encrypt(new ReadOnlySpan<byte>(data, 0, 16), new Span<byte>(data, 8, 16));
             }),
            ("weak-key test of text too short", Morvane.ErrKeyTooShort,
             () => Morvane.IsWeakKey("0101")),
            ("parity of text not hex", Morvane.ErrKeyNotHex,
             () => Morvane.WithParity("zz23456789abcdef")),
            ("a library that is not there", Morvane.MvErrNoLibrary,
             () => Morvane.UseLibrary("/nonexistent/morvane.vbx")),
        };
        var failed = new List<string>();
        foreach (var row in rows)
        {
            var (what, code, action) = row;
            try
            {
                ExpectFailure(code, action, what);
            }
            catch (Exception error)
            {
                failed.Add(error.Message);
            }
        }
        Expect(failed.Count == 0, string.Join("\n    ", failed));
    }

    // Ciphers are limited by memory only (more than the control's 20 instances are open at
    // once); Dispose frees each, and a disposed object says so rather than reaching the library.
    static void DisposalReleasesInstances()
    {
        var open = new List<Morvane.Cipher>();
        try
        {
            for (int index = 0; index < 100; ++index)
                open.Add(new Morvane.Cipher(Morvane.DesMode.Ecb, Key));
            Expect(open[99].Encrypt(Sample).Length == Sample.Length, "the 100th cipher works");
            open[3].Dispose();
            open[3].Dispose();  // twice is allowed
            using (var stream = new Morvane.Stream(Morvane.Direction.Encrypt,
                                                   Morvane.DesMode.Ecb, Key))
                Expect(stream.Final().Length == 8, "the freed instance serves a stream");
            try
            {
                open[3].Encrypt(Sample);
                throw new Exception("a disposed cipher transforms");
            }
            catch (ObjectDisposedException)
            {
            }
        }
        finally
        {
            foreach (var cipher in open)
                cipher.Dispose();
        }
        for (int index = 0; index < 100; ++index)
            using (var cipher = new Morvane.Cipher(Morvane.DesMode.Ecb, Key))
                cipher.Encrypt(Sample);
    }

    static bool OddParity(string keyText) =>
        Hex(keyText).All(value => Convert.ToString(value, 2).Count(bit => bit == '1') % 2 == 1);

    static void KeyFunctions()
    {
        Expect(Morvane.IsWeakKey("0101010101010101"), "0101010101010101 is weak");
        Expect(Morvane.IsWeakKey("01fe01fe01fe01fe"), "01fe01fe01fe01fe is semi-weak");
        Expect(!Morvane.IsWeakKey(Key), Key + " is not weak");
        Expect(Morvane.WithParity("0000000000000000") == "0101010101010101", "parity of zeros");
        Expect(Morvane.WithParity("0123456789ABCDEF") == "0123456789abcdef", "parity, upper case");
        string random = Morvane.RandomKey();
        Expect(Regex.IsMatch(random, "^[0-9a-f]{16}$") && OddParity(random),
               "a random key with parity: " + random);
        Expect(Regex.IsMatch(Morvane.RandomKey(false), "^[0-9a-f]{16}$"), "a random key");
        Expect(Morvane.RandomKey() != random, "two random keys differ");
        Expect(Morvane.ControlVersion() == "1.10", "the Version: " + Morvane.ControlVersion());
    }

    // "MV_ERR_NO_LIBRARY" for MvErrNoLibrary, "ERR_KEY_NOT_HEX" for ErrKeyNotHex.
    static string CName(string constant) =>
        Regex.Replace(constant, "(?<=[a-z])(?=[A-Z])", "_").ToUpperInvariant();

    static Dictionary<string, int> Defined(string path, string pattern)
    {
        var codes = new Dictionary<string, int>();
        foreach (Match match in Regex.Matches(File.ReadAllText(path), pattern, RegexOptions.Multiline))
            codes[match.Groups[1].Value] = int.Parse(match.Groups[2].Value);
        return codes;
    }

    static string Listed(Dictionary<string, int> codes) =>
        string.Join(", ", codes.OrderBy(pair => pair.Value).Select(pair => pair.Key + "=" + pair.Value));

    // Every status constant is the code the library names so, and the C header's MV_ERR_ codes
    // are those of this class and of the VBA module, with the same values.
    static void StatusConstants()
    {
        var constants = typeof(Morvane)
                            .GetFields(BindingFlags.Public | BindingFlags.Static)
                            .Where(field => field.IsLiteral && Regex.IsMatch(field.Name, "^(Mv)?Err"))
                            .ToDictionary(field => CName(field.Name), field => (int)field.GetValue(null));
        foreach (var constant in constants)
            Expect(Morvane.ErrorName(constant.Value) == constant.Key,
                   constant.Key + " = " + constant.Value + " is " + Morvane.ErrorName(constant.Value));
        for (int code = 100; code <= 118; ++code)
            Expect(constants.ContainsKey(Morvane.ErrorName(code)), "no constant for " + code);

        var header = Defined(headerPath, @"^#define (MV_ERR_\w+) (\d+)");
        var vba = Defined(vbaPath, @"^Public Const (MV_ERR_\w+) As Long = (\d+)");
        Expect(header.Count >= 11, "the header's codes are not found in " + headerPath);
        var ours = constants.Where(pair => pair.Key.StartsWith("MV_ERR_"))
                       .ToDictionary(pair => pair.Key, pair => pair.Value);
        foreach (var module in new[] { ("Morvane.cs", ours), ("Morvane.bas", vba) })
            Expect(Listed(module.Item2) == Listed(header),
                   module.Item1 + " defines " + Listed(module.Item2) + "; the header " +
                       Listed(header));
    }

    static int Main(string[] args)
    {
        headerPath = args[0];
        vbaPath = args[1];
        var cases = new (string, Action)[] {
            ("known answers through the control", KnownAnswers),
            ("records and spans", RecordsAndSpans),
            ("streams give openssl enc's bytes", StreamsAsOpenssl),
            ("streams in pieces", StreamPieces),
            ("a batch of records", RecordBatch),
            ("failures and their codes", Failures),
            ("many ciphers open, disposal frees them", DisposalReleasesInstances),
            ("key functions", KeyFunctions),
            ("status constants", StatusConstants),
        };
        foreach (var testCase in cases)
        {
            var (name, run) = testCase;
            try
            {
                run();
                Console.WriteLine("ok      " + name);
            }
            catch (Exception error)
            {
                ++failures;
                Console.WriteLine("FAILED  " + name + ":\n    " + error.Message);
            }
        }
        return failures == 0 ? 0 : 1;
    }
}
