// Reads a file that a Visual Basic program wrote with DESMode 1 (CBC) and BufferSize 100 and
// writes it again as `openssl enc -des-cbc -K KEY -iv IV` would have written the plain text
// (PKCS #7 padding, every byte encrypted), 64 KiB at a time. Build it with Morvane.cs:
//     ToOpenssl.exe FOLDER-OF-MORVANE KEY-FILE IV-FILE INPUT OUTPUT
using System;
using System.IO;

static class ToOpenssl
{
    const int Piece = 65536;

    static int Main(string[] args)
    {
        try
        {
            // Any folder name: in Windows the path goes to the DLL in UTF-16.
            Morvane.UseLibrary(Path.Combine(args[0], "morvane.vbx"));
            string key = File.ReadAllLines(args[1])[0].Trim();
            string iv = File.ReadAllLines(args[2])[0].Trim();
            // The old program's records in, openssl's padding out.
            using (var reader = new Morvane.Stream(Morvane.Direction.Decrypt, Morvane.DesMode.Cbc,
                                                   key, iv, padding: Morvane.Padding.None,
                                                   bufferSize: 100))
            using (var writer = new Morvane.Stream(Morvane.Direction.Encrypt, Morvane.DesMode.Cbc,
                                                   key, iv))
            using (var source = File.OpenRead(args[3]))
            using (var target = File.Create(args[4]))
            {
                var data = new byte[Piece];
                var plain = new byte[reader.Room(Piece)];
                var cipher = new byte[writer.Room(plain.Length)];
                try
                {
                    for (int read; (read = source.Read(data, 0, Piece)) > 0;)
                    {
                        int plainSize = reader.Update(new ReadOnlySpan<byte>(data, 0, read), plain);
                        target.Write(cipher, 0,
                                     writer.Update(new ReadOnlySpan<byte>(plain, 0, plainSize),
                                                   cipher));
                    }
                    // The reader's last short record, then the writer's padded end.
                    int lastSize = reader.Final(plain);
                    target.Write(cipher, 0,
                                 writer.Update(new ReadOnlySpan<byte>(plain, 0, lastSize), cipher));
                    target.Write(cipher, 0, writer.Final(cipher));
                }
                finally
                {
                    Array.Clear(plain, 0, plain.Length);
                    Array.Clear(data, 0, data.Length);
                }
            }
            return 0;
        }
        catch (Exception error) when (error is MorvaneException || error is IOException)
        {
            Console.Error.WriteLine(error.Message);
            if (args.Length > 4)
                File.Delete(args[4]);  // no half-written file
            return 1;
        }
    }
}
