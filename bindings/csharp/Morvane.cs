// Morvane for C# and VB.NET: the declarations of morvane.dll, the Tarnwell control's DES cipher
// behind a small C interface. Every function returns 0 or a status code; ErrorName and
// ErrorMeaning put a code in words. Keep morvane.dll, morvane_platform.dll, morvane.vbx and
// morvane.hlp beside the program (in its bin folder), built for the same bitness (x64 or x86).
// The streams (mv_stream_*) give the tool's bytes, and with the default padding openssl enc's.
// Single DES is broken: use this to read and write existing data, not to protect new data.
using System;
using System.Runtime.InteropServices;
using System.Text;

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

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    private static extern IntPtr mv_error_name(int code);

    [DllImport(Dll, CallingConvention = Convention, ExactSpelling = true)]
    private static extern IntPtr mv_error_meaning(int code);

    // "ERR_KEY_NOT_HEX" for 109.
    public static string ErrorName(int code) => Marshal.PtrToStringAnsi(mv_error_name(code));

    // "key text holds a character that is not a hex digit" for 109.
    public static string ErrorMeaning(int code) =>
        Marshal.PtrToStringAnsi(mv_error_meaning(code));
}
