// Reads a file that a Visual Basic program wrote with DESMode 1 (CBC) and BufferSize 100 and
// writes it again as `openssl enc -des-cbc -K KEY -iv IV` would have written the plain text
// (PKCS #7 padding, every byte encrypted), 64 KiB at a time. Build it with Morvane.cs:
//     ToOpenssl.exe FOLDER-OF-MORVANE KEY-FILE IV-FILE INPUT OUTPUT
using System;
using System.IO;

static class ToOpenssl
{
    const int Piece = 65536;

    static void Check(int status)
    {
        if (status != Morvane.Ok)
            throw new IOException($"{Morvane.ErrorName(status)}: {Morvane.ErrorMeaning(status)}");
    }

    static int Main(string[] args)
    {
        // Any folder name: the path goes to the DLL in UTF-16.
        Check(Morvane.mv_library_path_w(Path.Combine(args[0], "morvane.vbx")));
        string key = File.ReadAllLines(args[1])[0].Trim();
        string iv = File.ReadAllLines(args[2])[0].Trim();
        Check(Morvane.mv_stream_open(out IntPtr reader, Morvane.Decrypt, Morvane.ModeCbc, 64,
                                     Morvane.PaddingNone, 100, 0, key, iv));
        IntPtr writer = IntPtr.Zero;
        var plain = new byte[Morvane.StreamRoom(Piece, 100)];
        var cipher = new byte[Morvane.StreamRoom(plain.Length, 0)];
        try
        {
            Check(Morvane.mv_stream_open(out writer, Morvane.Encrypt, Morvane.ModeCbc, 64,
                                         Morvane.PaddingDefault, 0, 0, key, iv));
            using (var source = File.OpenRead(args[3]))
            using (var target = File.Create(args[4]))
            {
                var data = new byte[Piece];
                UIntPtr plainSize, cipherSize;
                for (int read; (read = source.Read(data, 0, Piece)) > 0;)
                {
                    Check(Morvane.mv_stream_update(reader, plain, (UIntPtr)plain.Length,
                                                   out plainSize, data, (UIntPtr)read));
                    Check(Morvane.mv_stream_update(writer, cipher, (UIntPtr)cipher.Length,
                                                   out cipherSize, plain, plainSize));
                    target.Write(cipher, 0, (int)cipherSize);
                }
                // The reader's last short record, then the writer's padded end.
                Check(Morvane.mv_stream_final(reader, plain, (UIntPtr)plain.Length, out plainSize));
                Check(Morvane.mv_stream_update(writer, cipher, (UIntPtr)cipher.Length,
                                               out cipherSize, plain, plainSize));
                target.Write(cipher, 0, (int)cipherSize);
                Check(Morvane.mv_stream_final(writer, cipher, (UIntPtr)cipher.Length, out cipherSize));
                target.Write(cipher, 0, (int)cipherSize);
            }
            return 0;
        }
        catch (IOException error)
        {
            Console.Error.WriteLine(error.Message);
            File.Delete(args[4]);  // no half-written file
            return 1;
        }
        finally
        {
            Array.Clear(plain, 0, plain.Length);
            Morvane.mv_stream_close(reader);
            Morvane.mv_stream_close(writer);
        }
    }
}
