// Morvane for C# and VB.NET: the declarations of morvane.dll, the Tarnwell control's DES cipher
// behind a small C interface. Every function returns 0 or a status code; ErrorName and
// ErrorMeaning put a code in words. Keep morvane.dll, morvane_platform.dll, morvane.vbx and
// morvane.hlp beside the program (in its bin folder), built for the same bitness (x64 or x86).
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
