// Morvane for C# and VB.NET: the Tarnwell control's DES cipher in morvane.dll (libmorvane.so
// elsewhere), behind a small C interface.
//
//   Morvane.Cipher   one control, call by call (MVENCRYPTBUFFER, MVDECRYPTBUFFER, MVRESET): the
//                    data goes through in records of BufferSize bytes, no padding
//   Morvane.Stream   the tool's encrypt and decrypt over data given in pieces, with its tail
//                    rules; the default padding gives openssl enc's bytes
//   MorvaneException every failure, with the status code, its name and its meaning
//
// Both are IDisposable over SafeHandles: dispose them (using), since the control's library has
// 20 cipher instances for the whole process. Data goes in and out as byte[] or spans; the
// library's own copies of keys and data are wiped, but a key given as a string stays in the
// managed heap, and returned plain text is the caller's to clear.
//
// Below them are the declarations of the C functions themselves (mv_*), which return 0 or a
// status code; ErrorName and ErrorMeaning put a code in words. Keep morvane.dll,
// morvane_standin.dll, morvane.vbx and morvane.hlp beside the program (in its bin folder),
// built for the same bitness (x64 or x86). Mono on Linux maps morvane.dll to libmorvane through
// a <dllmap> in the program's .config file.
// Single DES is broken: use this to read and write existing data, not to protect new data.
using System;
using System.Runtime.InteropServices;
using System.Text;
using Microsoft.Win32.SafeHandles;

public static class Morvane
{
    public const int Ok = 0;
    public const int ModeEcb = 0;
    public const int ModeCbc = 1;
    public const int ModeCfb = 2;
    public const int ModeOfb = 3;
    // Room for key text written by the library: 16 digits and a zero byte.
    public const int KeyTextSize = 17;
    public const int VersionTextSize = 16;
    // Streams: the direction, and the padding that makes the end of the data whole (the tool's
    // tail rules): PKCS #7 in ECB and CBC, the stream tail in CFB and OFB, as openssl enc writes.
    public const int Encrypt = 1;
    public const int Decrypt = 0;
    public const int PaddingDefault = 0;
    public const int PaddingNone = 1;
    public const int PaddingPkcs7 = 2;
    public const int PaddingStream = 3;

    // The status codes: the control's (morvane/status.h), which it stores in its Status
    // property,
    public const int ErrBadMode = 100;
    public const int ErrNoIv = 101;
    public const int ErrNoKey = 102;
    public const int ErrNoSource = 103;
    public const int ErrNoDest = 104;
    public const int ErrNoBuffer = 105;
    public const int ErrBadParityFlag = 106;
    public const int ErrBadBlockSize = 107;
    public const int ErrKeyTooShort = 108;
    public const int ErrKeyNotHex = 109;
    public const int ErrIvTooShort = 110;
    public const int ErrNoMemory = 111;
    public const int ErrKeyParity = 112;
    public const int ErrNoSlot = 113;
    public const int ErrBadHandle = 114;
    public const int ErrKeyNotSet = 115;
    public const int ErrIvNotSet = 116;
    public const int ErrSourceTooShort = 117;
    public const int ErrNoEntropy = 118;
    // and the interface's own (MV_ERR_ in morvane/cipher.h), for failures that are not the
    // control's.
    public const int MvErrNoLibrary = 200;
    public const int MvErrHost = 201;
    public const int MvErrOverlap = 202;
    public const int MvErrIvNotHex = 203;
    public const int MvErrBadDirection = 204;
    public const int MvErrBadPaddingChoice = 205;
    public const int MvErrBufferNotWholeUnits = 206;
    public const int MvErrNotWholeBlocks = 207;
    public const int MvErrBadPadding = 208;
    public const int MvErrNoRoom = 209;
    public const int MvErrStreamDone = 210;
    // The default buffer size of a stream: the largest multiple of the unit not above this.
    public const int StreamDefaultBufferSize = 8192;

    // The settings as the classes take them: DESMode, the stream's direction and its padding.
    public enum DesMode { Ecb = ModeEcb, Cbc = ModeCbc, Cfb = ModeCfb, Ofb = ModeOfb }

    public enum Direction { Decrypt = Morvane.Decrypt, Encrypt = Morvane.Encrypt }

    public enum Padding
    {
        // pkcs7 in ECB and CBC, the stream tail in CFB and OFB: the tool's and openssl enc's
        Default = PaddingDefault,
        // the control's own: a last partial unit is copied as it is; any buffer size
        None = PaddingNone,
        Pkcs7 = PaddingPkcs7,
        Stream = PaddingStream,
    }

    private const string Dll = "morvane.dll";
    // The 32-bit DLL uses stdcall; the 64-bit one has a single convention, which this names too.
    private const CallingConvention Convention = CallingConvention.StdCall;

    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_cipher_open(out IntPtr cipher, int mode, int feedbackBits,
                                            int bufferSize, int parityCheck, string keyText,
                                            string ivText);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern int mv_cipher_encrypt(IntPtr cipher, byte[] output, byte[] input,
                                               UIntPtr size);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern int mv_cipher_decrypt(IntPtr cipher, byte[] output, byte[] input,
                                               UIntPtr size);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern int mv_cipher_reset(IntPtr cipher);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern void mv_cipher_close(IntPtr cipher);

    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_key_is_weak(string keyText);

    // output: new StringBuilder(KeyTextSize)
    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_key_set_parity(StringBuilder output, string keyText);

    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_random_key(StringBuilder output, int oddParity);

    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_control_version(StringBuilder output);

    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_library_path(string path);

    // Any path, passed as UTF-16: a folder named with characters outside the ANSI code page too.
    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Unicode, ExactSpelling = true)]
    public static extern int mv_library_path_w(string path);

    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_stream_open(out IntPtr stream, int direction, int mode,
                                            int feedbackBits, int padding, int bufferSize,
                                            int parityCheck, string keyText, string ivText);

    // output needs StreamRoom(inSize, bufferSize) bytes; output and input may be one array.
    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern int mv_stream_update(IntPtr stream, byte[] output, UIntPtr outRoom,
                                              out UIntPtr outSize, byte[] input, UIntPtr inSize);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern int mv_stream_final(IntPtr stream, byte[] output, UIntPtr outRoom,
                                             out UIntPtr outSize);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    public static extern void mv_stream_close(IntPtr stream);

    // Room that output needs in mv_stream_update for inSize bytes (0 for mv_stream_final), for
    // the bufferSize the stream was opened with (0 for the default).
    public static int StreamRoom(int inSize, int bufferSize) =>
        inSize + (bufferSize == 0 ? 8192 : bufferSize) + 8;

    // One record of mv_records_transform (mv_record): the call reads Input, InputSize, Output,
    // OutputRoom, Iv and IvText, and writes OutputSize and Status. The pointers are the
    // caller's, pinned for the call (GCHandle or fixed); Iv is 8 bytes or IntPtr.Zero for
    // IvText, IvText zero-terminated ASCII or IntPtr.Zero for the call's vector.
    [StructLayout(LayoutKind.Sequential)]
    public struct Record
    {
        public IntPtr Input;
        public UIntPtr InputSize;
        public IntPtr Output;
        // RecordRoom(InputSize) is always enough.
        public UIntPtr OutputRoom;
        public IntPtr Iv;
        public IntPtr IvText;
        public UIntPtr OutputSize;
        public int Status;
    }

    // Encrypts or decrypts each record on its own, as one stream with bufferSize 0 would; 0, the
    // code of a setting refused (every record has it), or the Status of the first record that
    // failed. ivText, the vector of records with none of their own, may be null.
    [DllImport(Dll, CallingConvention = Convention, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int mv_records_transform(int direction, int mode, int feedbackBits,
                                                  int padding, int parityCheck, string keyText,
                                                  string ivText, [In, Out] Record[] records,
                                                  UIntPtr count);

    // Room that a record's output needs: pkcs7 encryption adds up to 8 bytes.
    public static int RecordRoom(int inSize) => inSize + 8;

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    private static extern IntPtr mv_error_name(int code);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    private static extern IntPtr mv_error_meaning(int code);

    // "ERR_KEY_NOT_HEX" for 109.
    public static string ErrorName(int code) => Marshal.PtrToStringAnsi(mv_error_name(code));

    // "key text holds a character that is not a hex digit" for 109.
    public static string ErrorMeaning(int code) =>
        Marshal.PtrToStringAnsi(mv_error_meaning(code));

    // The classes over the declarations.

    public sealed class CipherHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public CipherHandle() : base(true) {}

        protected override bool ReleaseHandle()
        {
            mv_cipher_close(handle);
            return true;
        }
    }

    public sealed class StreamHandle : SafeHandleZeroOrMinusOneIsInvalid
    {
        public StreamHandle() : base(true) {}

        protected override bool ReleaseHandle()
        {
            mv_stream_close(handle);
            return true;
        }
    }

    // The same functions over SafeHandles and spans: a span is passed as a reference to its
    // first byte, which the marshaller pins for the call.
    private static class Native
    {
        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_cipher_open(out CipherHandle cipher, int mode,
                                                int feedbackBits, int bufferSize,
                                                int parityCheck, byte[] keyText, byte[] ivText);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_cipher_encrypt(CipherHandle cipher, ref byte output,
                                                   ref byte input, UIntPtr size);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_cipher_decrypt(CipherHandle cipher, ref byte output,
                                                   ref byte input, UIntPtr size);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_cipher_reset(CipherHandle cipher);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_stream_open(out StreamHandle stream, int direction, int mode,
                                                int feedbackBits, int padding, int bufferSize,
                                                int parityCheck, byte[] keyText, byte[] ivText);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_stream_update(StreamHandle stream, ref byte output,
                                                  UIntPtr outRoom, out UIntPtr outSize,
                                                  ref byte input, UIntPtr inSize);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_stream_final(StreamHandle stream, ref byte output,
                                                 UIntPtr outRoom, out UIntPtr outSize);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_key_is_weak(byte[] keyText);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_key_set_parity(byte[] output, byte[] keyText);

        [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
        public static extern int mv_random_key(byte[] output, int oddParity);
    }

    internal static void Check(int status, string what)
    {
        if (status != Ok)
            throw new MorvaneException(status, what);
    }

    // Key or vector text as the C functions read it, zero-ended; null stays null. The caller
    // wipes it (Wipe) when the call is done. A character outside ASCII becomes a byte that is
    // no hex digit, so that the library refuses it rather than reading another character.
    internal static byte[] KeyBytes(string text)
    {
        if (text == null)
            return null;
        var bytes = new byte[text.Length + 1];
        for (int index = 0; index < text.Length; ++index)
            bytes[index] = text[index] < 0x80 ? (byte)text[index] : (byte)0xff;
        return bytes;
    }

    internal static void Wipe(byte[] bytes)
    {
        if (bytes != null)
            Array.Clear(bytes, 0, bytes.Length);
    }

    // Key text the library wrote: the digits before the zero byte.
    private static string WrittenText(byte[] written)
    {
        int length = Array.IndexOf(written, (byte)0);
        return Encoding.ASCII.GetString(written, 0, length < 0 ? written.Length : length);
    }

    // True when key text names one of DES's weak or semi-weak keys, parity bits included
    // (MVWEAKKEYCH); MorvaneException for text that is not key text.
    public static bool IsWeakKey(string keyText)
    {
        byte[] text = KeyBytes(keyText ?? throw new ArgumentNullException(nameof(keyText)));
        try
        {
            int answer = Native.mv_key_is_weak(text);
            if (answer == 0 || answer == 1)
                return answer == 1;
            throw new MorvaneException(answer, "cannot tell whether the key is weak");
        }
        finally
        {
            Wipe(text);
        }
    }

    // The key with odd parity in every byte, 16 lower-case digits (MVSETKEYCHPARITY).
    public static string WithParity(string keyText)
    {
        byte[] text = KeyBytes(keyText ?? throw new ArgumentNullException(nameof(keyText)));
        var written = new byte[KeyTextSize];
        try
        {
            Check(Native.mv_key_set_parity(written, text), "cannot set the key's parity");
            return WrittenText(written);
        }
        finally
        {
            Wipe(text);
            Wipe(written);
        }
    }

    // A fresh key from the control's RandomKey property, never a weak one; with odd parity in
    // every byte unless oddParity is false (as Python's random_key; the tool's random-key
    // gives parity only with --parity).
    public static string RandomKey(bool oddParity = true)
    {
        var written = new byte[KeyTextSize];
        try
        {
            Check(Native.mv_random_key(written, oddParity ? 1 : 0), "cannot make a key");
            return WrittenText(written);
        }
        finally
        {
            Wipe(written);
        }
    }

    // The control's Version property ("1.10").
    public static string ControlVersion()
    {
        var written = new StringBuilder(VersionTextSize);
        Check(mv_control_version(written), "cannot read the Version");
        return written.ToString();
    }

    // Chooses the morvane.vbx that ciphers opened from now on load (null: the one beside the
    // library); in Windows by its UTF-16 path, so that any folder name works.
    public static void UseLibrary(string path)
    {
        bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
        Check(windows ? mv_library_path_w(path) : mv_library_path(path),
              "cannot use the library '" + path + "'");
    }

    // A reference to a span's first byte for a call that takes a pointer; a span with no bytes
    // gives a null pointer, which the functions take with a size of 0.
    private static ref byte First(Span<byte> span) => ref MemoryMarshal.GetReference(span);

    private static ref byte First(ReadOnlySpan<byte> span) =>
        ref MemoryMarshal.GetReference(span);

    // One Tarnwell control, call by call, as a Visual Basic program used it. Each call goes
    // through in records of bufferSize bytes in one chain, which carries on from call to call
    // until Reset; in each record the whole units are transformed and the bytes after the last
    // whole unit are copied as they are (no padding). The default bufferSize, 8, is Python's
    // Cipher's; give the BufferSize the old program set.
    public sealed class Cipher : IDisposable
    {
        private readonly CipherHandle handle;

        // key and iv: 16 hexadecimal digits (the first 16 of longer text are read, as the
        // control reads them); iv may be null in ECB.
        public Cipher(DesMode mode, string key, string iv = null, int feedbackBits = 64,
                      int bufferSize = 8, bool parityCheck = false)
        {
            byte[] keyText = KeyBytes(key), ivText = KeyBytes(iv);
            try
            {
                int status = Native.mv_cipher_open(out handle, (int)mode, feedbackBits,
                                                   bufferSize, parityCheck ? 1 : 0, keyText,
                                                   ivText);
                Check(status, "cannot open the cipher");
            }
            finally
            {
                Wipe(keyText);
                Wipe(ivText);
            }
        }

        private CipherHandle Live
        {
            get
            {
                if (handle.IsClosed)
                    throw new ObjectDisposedException(nameof(Cipher));
                return handle;
            }
        }

        // MVENCRYPTBUFFER over input into output, which has its length: the same memory (in
        // place) or apart, not partly overlapping.
        public void Encrypt(ReadOnlySpan<byte> input, Span<byte> output)
        {
            Transform(input, output, true);
        }

        public void Decrypt(ReadOnlySpan<byte> input, Span<byte> output)
        {
            Transform(input, output, false);
        }

        public byte[] Encrypt(ReadOnlySpan<byte> input)
        {
            var output = new byte[input.Length];
            Transform(input, output, true);
            return output;
        }

        public byte[] Decrypt(ReadOnlySpan<byte> input)
        {
            var output = new byte[input.Length];
            Transform(input, output, false);
            return output;
        }

        public byte[] Encrypt(byte[] input) => Encrypt(new ReadOnlySpan<byte>(input));

        public byte[] Decrypt(byte[] input) => Decrypt(new ReadOnlySpan<byte>(input));

        // MVRESET: the chain starts again from the vector.
        public void Reset()
        {
            Check(Native.mv_cipher_reset(Live), "cannot reset the cipher");
        }

        private void Transform(ReadOnlySpan<byte> input, Span<byte> output, bool encrypt)
        {
            if (output.Length != input.Length)
                throw new ArgumentException("the output must have the input's length, " +
                                            input.Length + " bytes, not " + output.Length);
            CipherHandle live = Live;
            var size = (UIntPtr)input.Length;
            int status = encrypt ? Native.mv_cipher_encrypt(live, ref First(output),
                                                            ref First(input), size)
                                 : Native.mv_cipher_decrypt(live, ref First(output),
                                                            ref First(input), size);
            Check(status, encrypt ? "cannot encrypt" : "cannot decrypt");
        }

        // Closes the control, which wipes its key and frees its cipher instance.
        public void Dispose() => handle?.Dispose();
    }

    // The tool's encrypt or decrypt over data given piece by piece, in constant memory: the
    // same settings give the same bytes as morvane encrypt and decrypt, and with the default
    // padding those of openssl enc (-des-ecb, -des-cbc, -des-cfb8, -des-cfb, -des-ofb). Update
    // gives what is ready (it may keep back up to a record, and, decrypting with pkcs7, the
    // last block); Final the rest, with the tail made whole by the padding.
    public sealed class Stream : IDisposable
    {
        private readonly StreamHandle handle;
        private readonly int bufferSize;

        // key and iv: 16 hexadecimal digits; iv may be null in ECB. bufferSize 0 is the tool's
        // default, the largest multiple of the unit not above 8192.
        public Stream(Direction direction, DesMode mode, string key, string iv = null,
                      int feedbackBits = 64, Padding padding = Padding.Default,
                      int bufferSize = 0, bool parityCheck = false)
        {
            this.bufferSize = bufferSize;
            byte[] keyText = KeyBytes(key), ivText = KeyBytes(iv);
            try
            {
                int status = Native.mv_stream_open(out handle, (int)direction, (int)mode,
                                                   feedbackBits, (int)padding, bufferSize,
                                                   parityCheck ? 1 : 0, keyText, ivText);
                Check(status, "cannot open the stream");
            }
            finally
            {
                Wipe(keyText);
                Wipe(ivText);
            }
        }

        // All of data through a new stream: the tool's encrypt, in one call.
        public static byte[] Encrypt(ReadOnlySpan<byte> data, DesMode mode, string key,
                                     string iv = null, int feedbackBits = 64,
                                     Padding padding = Padding.Default, int bufferSize = 0,
                                     bool parityCheck = false)
        {
            using (var stream = new Stream(Direction.Encrypt, mode, key, iv, feedbackBits,
                                           padding, bufferSize, parityCheck))
                return stream.All(data);
        }

        // The tool's decrypt: MorvaneException MvErrBadPadding or MvErrNotWholeBlocks for cipher
        // text cut short or damaged (with pkcs7), and nothing returned.
        public static byte[] Decrypt(ReadOnlySpan<byte> data, DesMode mode, string key,
                                     string iv = null, int feedbackBits = 64,
                                     Padding padding = Padding.Default, int bufferSize = 0,
                                     bool parityCheck = false)
        {
            using (var stream = new Stream(Direction.Decrypt, mode, key, iv, feedbackBits,
                                           padding, bufferSize, parityCheck))
                return stream.All(data);
        }

        private byte[] All(ReadOnlySpan<byte> data)
        {
            var work = new byte[Room(data.Length) + Room(0)];
            try
            {
                int size = Update(data, work);
                size += Final(new Span<byte>(work, size, work.Length - size));
                return new Span<byte>(work, 0, size).ToArray();
            }
            finally
            {
                Wipe(work);
            }
        }

        // Room that output needs for inputSize bytes (0 for Final); always enough.
        public int Room(int inputSize) => StreamRoom(inputSize, bufferSize);

        private StreamHandle Live
        {
            get
            {
                if (handle.IsClosed)
                    throw new ObjectDisposedException(nameof(Stream));
                return handle;
            }
        }

        // Takes input and writes what is ready into output, returning its count. Output needs
        // up to Room(input.Length) bytes (MorvaneException MvErrNoRoom, and nothing taken, when
        // it has too little); it may be the memory of input, then with that room.
        public int Update(ReadOnlySpan<byte> input, Span<byte> output)
        {
            int status = Native.mv_stream_update(Live, ref First(output), (UIntPtr)output.Length,
                                                 out UIntPtr written, ref First(input),
                                                 (UIntPtr)input.Length);
            Check(status, "cannot transform");
            return (int)written;
        }

        // Ends the data: writes the rest into output (Room(0) bytes are enough) and returns its
        // count. The stream is finished.
        public int Final(Span<byte> output)
        {
            int status = Native.mv_stream_final(Live, ref First(output), (UIntPtr)output.Length,
                                                out UIntPtr written);
            Check(status, "cannot finish");
            return (int)written;
        }

        public byte[] Update(ReadOnlySpan<byte> input)
        {
            var work = new byte[Room(input.Length)];
            try
            {
                return new Span<byte>(work, 0, Update(input, work)).ToArray();
            }
            finally
            {
                Wipe(work);
            }
        }

        public byte[] Update(byte[] input) => Update(new ReadOnlySpan<byte>(input));

        public byte[] Final()
        {
            var work = new byte[Room(0)];
            try
            {
                return new Span<byte>(work, 0, Final(new Span<byte>(work))).ToArray();
            }
            finally
            {
                Wipe(work);
            }
        }

        // Closes the stream, wiping what it held, and its control.
        public void Dispose() => handle?.Dispose();
    }
}

// A status code of the library, from any of the classes: Code (109), Name ("ERR_KEY_NOT_HEX")
// and Meaning ("key text holds a character that is not a hex digit"); the message says what
// failed and why, then the status.
public class MorvaneException : Exception
{
    public int Code { get; }
    public string Name { get; }
    public string Meaning { get; }

    public MorvaneException(int code, string what)
        : base(what + ": " + Morvane.ErrorMeaning(code) + " (status " + code + " " +
               Morvane.ErrorName(code) + ")")
    {
        Code = code;
        Name = Morvane.ErrorName(code);
        Meaning = Morvane.ErrorMeaning(code);
    }
}
