// The C interface as a program uses it: known answers, OpenSSL's DES over the control's records
// as the oracle, every status it returns, and what it leaves behind.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "c_client.h"
#include "control_reference.hpp"
#include "morvane/cipher.h"
#include "standin/hooks/kernel_control.hpp"
#include "standin/hooks/vb_program.hpp"

namespace {

using morvane::test_support::Bytes;
using morvane::test_support::controlReference;
using morvane::test_support::hexBytes;

// Each byte of this key has an odd count of one bits, from 0x01 with one to 0xef with seven, so it
// passes a parity check as it stands. Changing its last digit to e gives 0xee, with six, which is
// how the parity failure row below is made.
constexpr char SampleKey[] = "0123456789abcdef";
constexpr char SampleVector[] = "1234567890abcdef";

// Lets unique_ptr own a cipher, so a test that leaves early through an ASSERT still closes it.
struct CipherCloser {
    void operator()(mv_cipher* cipher) const { mv_cipher_close(cipher); }
};
using Cipher = std::unique_ptr<mv_cipher, CipherCloser>;

// Filled by position in the tables and calls below, so the order of the fields matters. The
// defaults, used as `{}`, are a valid CBC setting with records of 8 bytes.
struct Settings {
    int mode = MV_MODE_CBC;
    int bits = 64;
    int bufferSize = 8;
    int parityCheck = 0;
    // Borrowed, like the vector: the text must live until the open call that reads it has
    // returned.
    const char* key = SampleKey;
    const char* iv = SampleVector;
};

// Hands back the status without judging it, for tests that expect a failure or run where they want
// no assertion. A cipher already held by the argument is closed when the new pointer replaces it.
int openCipher(Cipher& cipher, const Settings& settings) {
    mv_cipher* opened = nullptr;
    const int code = mv_cipher_open(&opened, settings.mode, settings.bits, settings.bufferSize,
                                    settings.parityCheck, settings.key, settings.iv);
    cipher.reset(opened);
    return code;
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. After a failure the result is empty, which is why callers follow with ASSERT_TRUE.
Cipher openOrFail(const Settings& settings) {
    Cipher cipher;
    const int code = openCipher(cipher, settings);
    EXPECT_EQ(code, MV_OK) << mv_error_name(code);
    return cipher;
}

// The position in the list is the mode number, so the order must follow the MV_MODE_ constants:
// "cbc" is found at 1. An unknown name gives 4, one past the last, which opening refuses with
// ERR_BAD_MODE.
int modeNumber(const std::string& name) {
    static const char* const names[] = {"ecb", "cbc", "cfb", "ofb"};
    return static_cast<int>(std::find(std::begin(names), std::end(names), name) - names);
}

// The same seed gives the same bytes on every run, since the standard fixes the sequence of
// mt19937. Only the low 8 bits of each number are kept. A failing test can therefore be repeated
// with identical data.
Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Encrypts in one call into a separate buffer, and moves the cipher's chain on. A failure is
// recorded but the buffer still comes back, so the caller's comparison runs too.
Bytes encrypt(mv_cipher* cipher, const Bytes& data) {
    Bytes out(data.size(), 0xA5);  // the bytes the control leaves alone must come from `data`
    EXPECT_EQ(mv_cipher_encrypt(cipher, out.data(), data.data(), data.size()), MV_OK);
    return out;
}

Bytes decrypt(mv_cipher* cipher, const Bytes& data) {
    // A different filler from the one in encrypt, so a byte left unwritten shows in the comparison
    // unless the data happens to hold that value there.
    Bytes out(data.size(), 0x5A);
    EXPECT_EQ(mv_cipher_decrypt(cipher, out.data(), data.data(), data.size()), MV_OK);
    return out;
}

// ---- Known answers ---------------------------------------------------------------------------

TEST(CipherKnownAnswers, Fips81SamplesBothWays) {
    std::ifstream file(std::string(MORVANE_VECTOR_DIR) + "/fips81.txt");
    ASSERT_TRUE(file);
    int samples = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A line has six fields parted by blanks: mode, width in bits, key, vector, plain text and
        // cipher text, the last four in hex.
        std::istringstream fields(line);
        std::string mode, key, iv, plain, expected;
        int bits = 0;
        fields >> mode >> bits >> key >> iv >> plain >> expected;
        SCOPED_TRACE(line);
        const Bytes plainBytes = hexBytes(plain);
        // BufferSize is the length of the whole sample, so each sample is a single record and the
        // result is not affected by where records are cut.
        Cipher cipher = openOrFail({modeNumber(mode), bits, static_cast<int>(plainBytes.size()), 0,
                                    key.c_str(), iv.c_str()});
        ASSERT_TRUE(cipher);
        EXPECT_EQ(encrypt(cipher.get(), plainBytes), hexBytes(expected));
        // Encrypting moved the chain on. Decryption has to begin from the vector again, or the
        // first unit would come out wrong in the chained modes.
        ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
        EXPECT_EQ(decrypt(cipher.get(), hexBytes(expected)), plainBytes);
        ++samples;
    }
    // A file with nothing but comments would otherwise pass without testing a single sample.
    EXPECT_GT(samples, 0);
}

TEST(CipherKnownAnswers, CClientRoundTrip) {
    // The client itself checks only that its text comes back, which a wrong cipher could also
    // manage. Comparing the cipher text with the known 24 bytes closes that gap.
    std::uint8_t cipherText[C_CLIENT_SAMPLE_BYTES];
    ASSERT_EQ(c_client_round_trip(cipherText), MV_OK);
    EXPECT_EQ(Bytes(cipherText, cipherText + C_CLIENT_SAMPLE_BYTES),
              hexBytes("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"));
}

// ---- The control's records against OpenSSL --------------------------------------------------

struct RecordCase {
    const char* mode;
    int bits;
    // The record size in bytes. In the case of 1037 bytes with BufferSize 100 there are ten
    // records of 100 and one of 37, and each full record holds 12 units of 8 bytes with 4 bytes
    // over.
    int bufferSize;
    std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const RecordCase& record, std::ostream* out) {
    *out << record.mode << "-" << record.bits << " BufferSize " << record.bufferSize << ", "
         << record.length << " bytes";
}

// Records that end on a unit and records that do not; a last record shorter than the others,
// and shorter than one unit; one record or many.
const RecordCase RecordCases[] = {
    {"ecb", 64, 20, 20},  {"ecb", 64, 16, 40},      {"cbc", 64, 100, 1037}, {"cbc", 64, 8, 64},
    {"cbc", 64, 5, 3},    {"cfb", 24, 10, 10},      {"cfb", 8, 7, 300},     {"cfb", 64, 100, 999},
    {"ofb", 16, 33, 500}, {"ofb", 64, 8192, 20000}, {"ofb", 40, 1, 9},
};

// Prepares one case for the three tests below: the plain text, the cipher text the reference
// expects and the settings to open with. Each test opens its own cipher, so each begins with a
// fresh chain.
class CipherRecords : public ::testing::TestWithParam<RecordCase> {
  protected:
    void SetUp() override {
        const RecordCase& record = GetParam();
        // The length doubles as the seed, which keeps the data of a case the same from run to run.
        plain = randomBytes(record.length, static_cast<unsigned>(record.length));
        keyHex = "3b3898371520f75e";
        ivHex = "f1e2d3c4b5a69788";
        // Points into keyHex and ivHex, so both must be set before this line and not changed
        // afterwards. They are members, not locals, because the tests open their ciphers after
        // SetUp has returned.
        settings = {modeNumber(record.mode), record.bits,  record.bufferSize, 0,
                    keyHex.c_str(),          ivHex.c_str()};
        expected = controlReference(record.mode, record.bits, keyHex, ivHex,
                                    static_cast<std::size_t>(record.bufferSize), plain, true);
    }

    Bytes plain;
    Bytes expected;
    std::string keyHex;
    std::string ivHex;
    Settings settings;
};

TEST_P(CipherRecords, MatchOpenSslBothWays) {
    Cipher cipher = openOrFail(settings);
    ASSERT_TRUE(cipher);
    // Both directions are held against the reference. Decryption gets the reference's cipher text,
    // not this cipher's own output, so matching mistakes in the two directions cannot cancel out.
    EXPECT_EQ(encrypt(cipher.get(), plain), expected);
    ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
    EXPECT_EQ(decrypt(cipher.get(), expected), plain);
}

TEST_P(CipherRecords, InPlaceEqualsApart) {
    Cipher cipher = openOrFail(settings);
    ASSERT_TRUE(cipher);
    Bytes data = plain;
    // Output and input are the very same pointer, the one form of overlap that is accepted.
    ASSERT_EQ(mv_cipher_encrypt(cipher.get(), data.data(), data.data(), data.size()), MV_OK);
    EXPECT_EQ(data, expected);

    // Overlapping but not the same, either way round: refused, nothing written, the chain
    // where it was.
    constexpr std::size_t Shift = 1;
    // The in-place call moved the chain on. From here the chain stands at the vector, and the last
    // check gives the expected bytes only if the two refused calls left it there.
    ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
    // One byte longer than the data, so both shifted ranges stay inside the buffer. Even for the
    // shortest case, 3 bytes, the ranges 0 to 2 and 1 to 3 share two bytes and count as
    // overlapping.
    Bytes room(plain.size() + Shift);
    std::copy(plain.begin(), plain.end(), room.begin());
    const Bytes before = room;
    EXPECT_EQ(mv_cipher_encrypt(cipher.get(), room.data() + Shift, room.data(), plain.size()),
              MV_ERR_OVERLAP);
    EXPECT_EQ(mv_cipher_decrypt(cipher.get(), room.data(), room.data() + 1, plain.size()),
              MV_ERR_OVERLAP);
    EXPECT_EQ(room, before);
    EXPECT_EQ(encrypt(cipher.get(), plain), expected);
}

// A caller may split its data over several calls and get the bytes of one call, as long as each
// cut falls between records.
TEST_P(CipherRecords, ChunksOfWholeRecordsEqualOneCall) {
    Cipher cipher = openOrFail(settings);
    ASSERT_TRUE(cipher);
    const auto record = static_cast<std::size_t>(settings.bufferSize);
    Bytes out(plain.size());
    std::size_t offset = 0;
    // The chunk size runs through 1, 2 and 3 records and starts again. With 1037 bytes in records
    // of 100 the chunks are 100, 200, 300, 100, 200 and finally 137, since min stops at the end of
    // the data.
    for (std::size_t records = 1; offset < plain.size(); records = records % 3 + 1) {
        const std::size_t chunk = std::min(records * record, plain.size() - offset);
        ASSERT_EQ(
            mv_cipher_encrypt(cipher.get(), out.data() + offset, plain.data() + offset, chunk),
            MV_OK);
        offset += chunk;
    }
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, CipherRecords, ::testing::ValuesIn(RecordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& test) {
                             // Gives names such as cbc64Buffer100Length1037. GoogleTest takes only
                             // letters, digits and underscores here and needs each name to be
                             // unique, so two cases must not agree in all four fields.
                             return std::string(test.param.mode) + std::to_string(test.param.bits) +
                                    "Buffer" + std::to_string(test.param.bufferSize) + "Length" +
                                    std::to_string(test.param.length);
                         });

TEST(CipherChain, CarriesAcrossCallsUntilReset) {
    Cipher cipher = openOrFail({MV_MODE_CBC, 64, 16, 0, SampleKey, SampleVector});
    ASSERT_TRUE(cipher);
    const Bytes data = randomBytes(16, 1);
    // The data fills exactly one record. The same input then gives different output on the next
    // call, because in CBC that call starts from the last cipher block of this one.
    const Bytes first = encrypt(cipher.get(), data);
    EXPECT_NE(encrypt(cipher.get(), data), first);  // the chain went on
    ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
    EXPECT_EQ(encrypt(cipher.get(), data), first);
}

TEST(CipherChain, CiphersOnSeveralThreadsKeepTheirOwnChains) {
    constexpr int Threads = 4;
    constexpr int Calls = 25;
    constexpr int Record = 64;
    const Bytes data = randomBytes(Record, 7);
    // Sized before any thread starts, so the vector never moves its elements. Each thread appends
    // only to its own element, which makes a lock unnecessary.
    std::vector<Bytes> results(Threads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < Threads; ++thread) {
        threads.emplace_back([&, thread] {
            Cipher cipher;
            // A thread that cannot open its cipher, or fails in a later call, just returns. Its
            // result stays too short and fails the comparison after the join.
            if (openCipher(cipher, {MV_MODE_CBC, 64, Record, 0, SampleKey, SampleVector}) !=
                MV_OK) {
                return;
            }
            Bytes& out = results[static_cast<std::size_t>(thread)];
            for (int call = 0; call < Calls; ++call) {
                Bytes piece(Record);
                if (mv_cipher_encrypt(cipher.get(), piece.data(), data.data(), Record) != MV_OK) {
                    return;
                }
                out.insert(out.end(), piece.begin(), piece.end());
            }
        });
    }
    // All threads must have ended before the results are read, and before the locals they hold by
    // reference go away.
    for (auto& thread : threads) {
        thread.join();
    }
    Bytes whole;
    for (int call = 0; call < Calls; ++call) {
        whole.insert(whole.end(), data.begin(), data.end());
    }
    // The 25 calls of 64 bytes are one chain of 1600 bytes for each cipher, so the reference
    // encrypts the repeated data as a whole. A chain touched by another thread would differ from
    // it.
    const Bytes expected =
        controlReference("cbc", 64, SampleKey, SampleVector, Record, whole, true);
    for (const Bytes& result : results) {
        EXPECT_EQ(result, expected);
    }
}

// ---- Failures --------------------------------------------------------------------------------

struct OpenFailure {
    const char* name;
    Settings settings;
    int expected;
};

void PrintTo(const OpenFailure& failure, std::ostream* out) {
    *out << failure.name;
}

// Every row but the last spoils one setting, so its status can have only that cause. The last
// spoils key and vector together and fixes the order: the key is judged first. A BufferSize of
// zero and a negative one have different statuses, as have a missing text, a short one and one
// with a digit that is not hex.
const OpenFailure OpenFailures[] = {
    {"ModeAboveOfb", {4, 64, 8, 0, SampleKey, SampleVector}, ERR_BAD_MODE},
    {"NegativeMode", {-1, 64, 8, 0, SampleKey, SampleVector}, ERR_BAD_MODE},
    {"WidthNotEightsInCfb", {MV_MODE_CFB, 12, 8, 0, SampleKey, SampleVector}, ERR_BAD_BLOCK_SIZE},
    {"FeedbackWidthInEcb", {MV_MODE_ECB, 8, 8, 0, SampleKey, nullptr}, ERR_BAD_BLOCK_SIZE},
    {"WidthBeyondSixteenBits",
     {MV_MODE_OFB, 70000, 8, 0, SampleKey, SampleVector},
     ERR_BAD_BLOCK_SIZE},
    {"BufferSizeZero", {MV_MODE_CBC, 64, 0, 0, SampleKey, SampleVector}, ERR_NO_BUFFER},
    {"NegativeBufferSize", {MV_MODE_CBC, 64, -8, 0, SampleKey, SampleVector}, ERR_NO_MEMORY},
    {"BufferSizeAboveLimit",
     {MV_MODE_CBC, 64, MV_BUFFER_SIZE_MAX + 1, 0, SampleKey, SampleVector},
     ERR_NO_MEMORY},
    {"ParityFlagTwo", {MV_MODE_CBC, 64, 8, 2, SampleKey, SampleVector}, ERR_BAD_PARITY_FLAG},
    {"NoKey", {MV_MODE_CBC, 64, 8, 0, nullptr, SampleVector}, ERR_NO_KEY},
    {"KeyOfFifteenDigits",
     {MV_MODE_CBC, 64, 8, 0, "0123456789abcde", SampleVector},
     ERR_KEY_TOO_SHORT},
    {"KeyNotHex", {MV_MODE_CBC, 64, 8, 0, "0123456789abcdeg", SampleVector}, ERR_KEY_NOT_HEX},
    {"KeyOfEvenParityChecked",
     {MV_MODE_CBC, 64, 8, 1, "0123456789abcdee", SampleVector},
     ERR_KEY_PARITY},
    {"NoVectorInCbc", {MV_MODE_CBC, 64, 8, 0, SampleKey, nullptr}, ERR_NO_IV},
    {"VectorOfFifteenDigits",
     {MV_MODE_OFB, 8, 8, 0, SampleKey, "1234567890abcde"},
     ERR_IV_TOO_SHORT},
    {"VectorNotHex", {MV_MODE_CFB, 8, 8, 0, SampleKey, "1234567890abcdeZ"}, MV_ERR_IV_NOT_HEX},
    {"KeyAndVectorNotHex",
     {MV_MODE_CBC, 64, 8, 0, "0123456789abcdeZ", "1234567890abcdeZ"},
     ERR_KEY_NOT_HEX},
};

// Holds no state; it only ties the table's row type to the test.
class CipherOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(CipherOpenFailure, ReturnsTheControlsCodeAndLeavesNothingOpen) {
    // Both counts are taken before the call and compared after it, so a failed open that keeps a
    // memory block or a string is noticed wherever in the checks it stopped.
    const std::size_t blocksBefore = standin::liveGlobalBlocks();
    const std::size_t stringsBefore = standin::liveHostStrings();
    int notACipher = 0;
    // Starting from null would not show whether the call stored null or left the pointer alone.
    // That is also why openCipher, which starts from null, is not used here.
    mv_cipher* cipher = reinterpret_cast<mv_cipher*>(&notACipher);  // must be overwritten
    const Settings& s = GetParam().settings;
    const int code =
        mv_cipher_open(&cipher, s.mode, s.bits, s.bufferSize, s.parityCheck, s.key, s.iv);
    EXPECT_EQ(code, GetParam().expected) << mv_error_name(code);
    EXPECT_EQ(cipher, nullptr);
    EXPECT_EQ(standin::liveGlobalBlocks(), blocksBefore);
    EXPECT_EQ(standin::liveHostStrings(), stringsBefore);
}

INSTANTIATE_TEST_SUITE_P(Settings, CipherOpenFailure, ::testing::ValuesIn(OpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure>& test) {
                             return std::string(test.param.name);
                         });

TEST(CipherOpen, NullOutPointerIsNoDestination) {
    // The other arguments are valid, ECB needing no vector, so the status can only come from the
    // missing out pointer.
    EXPECT_EQ(mv_cipher_open(nullptr, MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr), ERR_NO_DEST);
}

TEST(CipherTransform, MissingArgumentsChangeNothing) {
    Cipher cipher = openOrFail({});
    ASSERT_TRUE(cipher);
    Bytes data(8, 0x11);
    Bytes out(8, 0x22);
    const Bytes untouched = out;
    // Each call lacks exactly one argument and each lack has its own status. One output buffer
    // serves for all of them, and is checked once at the end for stray writes.
    EXPECT_EQ(mv_cipher_encrypt(nullptr, out.data(), data.data(), data.size()), ERR_BAD_HANDLE);
    EXPECT_EQ(mv_cipher_decrypt(cipher.get(), out.data(), nullptr, data.size()), ERR_NO_SOURCE);
    EXPECT_EQ(mv_cipher_encrypt(cipher.get(), nullptr, data.data(), data.size()), ERR_NO_DEST);
    EXPECT_EQ(mv_cipher_reset(nullptr), ERR_BAD_HANDLE);
    EXPECT_EQ(out, untouched);
    // None of them moved the chain on.
    EXPECT_EQ(encrypt(cipher.get(), data),
              controlReference("cbc", 64, SampleKey, SampleVector, 8, data, true));
    // Closing null must be accepted, as callers close whatever a failed open gave them.
    mv_cipher_close(nullptr);
}

TEST(CipherTransform, NothingToDoIsDone) {
    Cipher cipher = openOrFail({});
    ASSERT_TRUE(cipher);
    std::uint8_t byte = 0;
    EXPECT_EQ(mv_cipher_encrypt(cipher.get(), &byte, &byte, 0), MV_OK);
    // With a size of zero the pointers are not asked for, so null is fine. The handle still is:
    // the next call has nothing to do either and is refused for its null cipher.
    EXPECT_EQ(mv_cipher_decrypt(cipher.get(), nullptr, nullptr, 0), MV_OK);
    EXPECT_EQ(mv_cipher_encrypt(nullptr, &byte, &byte, 0), ERR_BAD_HANDLE);
}

// ---- Handles and sizes -----------------------------------------------------------------------

// A token that was never handed out: the table's first page, a generation never issued.
mv_cipher* neverOpened() {
    return reinterpret_cast<mv_cipher*>(std::uintptr_t{0x7fff0005});
}

TEST(CipherHandles, ClosedNeverOpenedAndStreamTokensAreBadHandles) {
    Cipher live = openOrFail({});
    ASSERT_TRUE(live);
    // Kept as a plain pointer, not a Cipher, because the test goes on using the token after it is
    // closed.
    mv_cipher* closed = nullptr;
    ASSERT_EQ(mv_cipher_open(&closed, MV_MODE_CBC, 64, 8, 0, SampleKey, SampleVector), MV_OK);
    mv_cipher_close(closed);
    // Open while its token is passed to the cipher functions, so a refusal must come from the kind
    // of handle and not from a stream that is already closed.
    mv_stream* stream = nullptr;
    ASSERT_EQ(mv_stream_open(&stream, MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, 0,
                             SampleKey, SampleVector),
              MV_OK);
    const struct {
        const char* name;
        mv_cipher* cipher;
    } cases[] = {
        {"closed", closed},
        {"never opened", neverOpened()},
        {"a stream's token", reinterpret_cast<mv_cipher*>(stream)},
        {"null", nullptr},
    };
    Bytes data(16, 0x11);
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        Bytes out(16, 0x22);
        EXPECT_EQ(mv_cipher_encrypt(bad.cipher, out.data(), data.data(), data.size()),
                  ERR_BAD_HANDLE);
        EXPECT_EQ(mv_cipher_decrypt(bad.cipher, out.data(), data.data(), data.size()),
                  ERR_BAD_HANDLE);
        EXPECT_EQ(mv_cipher_reset(bad.cipher), ERR_BAD_HANDLE);
        EXPECT_EQ(out, Bytes(16, 0x22));
        // For the first row this is a second close of the same token. For the stream's row it must
        // not close the stream, which the update after the loop proves by succeeding.
        mv_cipher_close(bad.cipher);  // harmless, the second time too
    }
    // Closing through the wrong kind left the stream open; the live cipher is untouched.
    std::size_t written = 0;
    Bytes out(MV_STREAM_ROOM(data.size(), 0));
    EXPECT_EQ(mv_stream_update(stream, out.data(), out.size(), &written, data.data(), data.size()),
              MV_OK);
    mv_stream_close(stream);
    // The second close must do nothing, and the update that follows must find the token refused.
    mv_stream_close(stream);
    EXPECT_EQ(mv_stream_update(stream, out.data(), out.size(), &written, data.data(), data.size()),
              ERR_BAD_HANDLE);
    // The live cipher was opened first and has not been used yet, so it matches the reference from
    // the vector only if none of the refused calls reached its chain.
    EXPECT_EQ(encrypt(live.get(), data),
              controlReference("cbc", 64, SampleKey, SampleVector, 8, data, true));
}

TEST(CipherHandles, AClosedHandleStaysRefusedWhileOthersOpenAndClose) {
    mv_cipher* closed = nullptr;
    ASSERT_EQ(mv_cipher_open(&closed, MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr), MV_OK);
    mv_cipher_close(closed);
    // Opening and closing this often gives the library many chances to hand out the old token
    // again. If it did, a stale pointer would reach a cipher that belongs to someone else.
    for (int round = 0; round < 5000; ++round) {
        mv_cipher* other = nullptr;
        ASSERT_EQ(mv_cipher_open(&other, MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr), MV_OK);
        ASSERT_NE(other, closed);
        mv_cipher_close(other);
    }
    EXPECT_EQ(mv_cipher_reset(closed), ERR_BAD_HANDLE);
}

TEST(CipherHandles, AThousandOpenAtOnceKeepTheirOwnChains) {
    constexpr int Open = 1000;
    const Bytes data = randomBytes(24, 9);
    // Holds all ciphers open until the test ends. When the vector grows it moves the owners
    // without closing what they own.
    std::vector<Cipher> ciphers;
    for (int index = 0; index < Open; ++index) {
        ciphers.push_back(openOrFail({MV_MODE_CBC, 64, 24, 0, SampleKey, SampleVector}));
        ASSERT_TRUE(ciphers.back());
    }
    const Bytes expected = controlReference("cbc", 64, SampleKey, SampleVector, 24, data, true);
    // Every cipher is used for the first time here. If two shared a chain, the second would go on
    // from the first one's last block and miss the expected bytes.
    for (Cipher& cipher : ciphers) {
        ASSERT_EQ(encrypt(cipher.get(), data), expected);
    }
}

// Sizes whose ranges run past the end of memory, or whose overlap test would wrap: refused
// before anything is read or written.
TEST(CipherSizes, RangesBeyondTheEndOfMemoryAreRefused) {
    Cipher cipher = openOrFail({});
    ASSERT_TRUE(cipher);
    std::array<std::uint8_t, 64> buffer{};
    const auto before = buffer;
    std::uint8_t* const start = buffer.data();
    // With SIZE_MAX both ranges run past the last address, and the source is the one reported.
    // Half the address space still fits behind the buffer, so those rows get as far as the overlap
    // test. From UINTPTR_MAX - 7 only 8 bytes are left, too few for the 16 asked for, and the
    // status tells which of the two pointers was at fault.
    const struct {
        const char* name;
        std::uint8_t* out;
        const std::uint8_t* in;
        std::size_t size;
        int expected;
    } cases[] = {
        {"output ahead of the input", start + 8, start, SIZE_MAX, ERR_NO_SOURCE},
        {"input ahead of the output", start, start + 8, SIZE_MAX, ERR_NO_SOURCE},
        {"the same buffer", start, start, SIZE_MAX, ERR_NO_SOURCE},
        {"output ahead, half the address space", start + 8, start, SIZE_MAX / 2, MV_ERR_OVERLAP},
        {"input ahead, half the address space", start, start + 32, SIZE_MAX / 2, MV_ERR_OVERLAP},
        {"a source at the top of memory", start,
         reinterpret_cast<const std::uint8_t*>(UINTPTR_MAX - 7), 16, ERR_NO_SOURCE},
        {"a destination at the top of memory", reinterpret_cast<std::uint8_t*>(UINTPTR_MAX - 7),
         start, 16, ERR_NO_DEST},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both directions must refuse alike. A call that began work before checking would run off
        // the buffer or change it, which the comparison after the loop would show.
        EXPECT_EQ(mv_cipher_encrypt(cipher.get(), row.out, row.in, row.size), row.expected);
        EXPECT_EQ(mv_cipher_decrypt(cipher.get(), row.out, row.in, row.size), row.expected);
    }
    EXPECT_EQ(buffer, before);
}

TEST(CipherSizes, StreamUpdateOfSizeMaxFindsNoRoom) {
    mv_stream* stream = nullptr;
    ASSERT_EQ(mv_stream_open(&stream, MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 64, 0,
                             SampleKey, SampleVector),
              MV_OK);
    std::array<std::uint8_t, 64> in{};
    std::array<std::uint8_t, 64> out{};
    std::size_t written = 1;
    // Some bytes wait first, so that the pending count and the size would wrap together.
    ASSERT_EQ(mv_stream_update(stream, out.data(), out.size(), &written, in.data(), 10), MV_OK);
    // Ten bytes are waiting. Added to them, SIZE_MAX wraps to 9 and SIZE_MAX - 9 wraps to 0, sums
    // that would seem to fit in the output. The third size, the largest multiple of 64, does not
    // wrap but is far beyond the room.
    for (const std::size_t size : {SIZE_MAX, SIZE_MAX - 9, SIZE_MAX / 64 * 64}) {
        SCOPED_TRACE(size);
        const int code =
            mv_stream_update(stream, out.data(), out.size(), &written, in.data(), size);
        // Either reason is right for such a size: the output is too small, and the source range
        // may also run past the end of memory.
        EXPECT_TRUE(code == MV_ERR_NO_ROOM || code == ERR_NO_SOURCE) << mv_error_name(code);
        EXPECT_EQ(written, 0u);
    }
    // Nothing was taken: the stream carries on.
    ASSERT_EQ(mv_stream_update(stream, out.data(), out.size(), &written, in.data(), 54), MV_OK);
    // The 10 bytes from before and these 54 make one full 64. Had a refused call taken or dropped
    // bytes, the count would be different.
    EXPECT_EQ(written, 64u);
    mv_stream_close(stream);
}

// ---- Threads ---------------------------------------------------------------------------------

TEST(CipherThreads, SixtyFourThreadsOpenUseAndCloseWithoutFailure) {
    constexpr int Threads = 64;
    constexpr int Rounds = 40;
    const Bytes data = randomBytes(4096, 11);
    const Bytes expected = controlReference("cbc", 64, SampleKey, SampleVector, 1024, data, true);
    // One counter for each thread, so the threads share no element and a failure shows which of
    // them had it.
    std::vector<int> failures(Threads, 0);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < Threads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < Rounds; ++round) {
                mv_cipher* cipher = nullptr;
                Bytes out(data.size());
                // The order of the tests matters: encryption runs only after a successful open,
                // and the bytes are compared only after a successful encryption.
                if (mv_cipher_open(&cipher, MV_MODE_CBC, 64, 1024, 0, SampleKey, SampleVector) !=
                        MV_OK ||
                    mv_cipher_encrypt(cipher, out.data(), data.data(), data.size()) != MV_OK ||
                    out != expected) {
                    ++failures[static_cast<std::size_t>(thread)];
                }
                // Runs after a failed round too, when the cipher is still null, which closing
                // accepts.
                mv_cipher_close(cipher);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(Threads, 0));
}

// ---- Key text read no further than the rule needs ----------------------------------------------

#if !defined(_WIN32)

// 16 digits that end where a page the process may not read begins, with no zero byte after them.
class TextBeforeAnUnreadablePage : public ::testing::Test {
  protected:
    // Maps two pages and makes the second unreadable, then puts the text in the last 16 bytes of
    // the first. With pages of 4096 bytes the digits lie at 4080 to 4095, and reading offset 4096
    // ends the process.
    void SetUp() override {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        pages = static_cast<char*>(
            ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(pages, MAP_FAILED);
        ASSERT_EQ(::mprotect(pages + page, page, PROT_NONE), 0);
        size = 2 * page;
        text = pages + page - MV_KEY_TEXT_LENGTH;
    }
    void TearDown() override { ::munmap(pages, size); }

    // There is room for one text at a time: a second call overwrites the first. A key and a vector
    // therefore cannot both be placed for the same open.
    const char* place(const char* digits) {
        std::memcpy(text, digits, MV_KEY_TEXT_LENGTH);
        return text;
    }
    // The 16 digits and their zero byte, which is the last byte before the page.
    const char* placeTerminated(const char* digits) {
        // Starts one byte earlier to make room for the zero. With pages of 4096 bytes the digits
        // lie at 4079 to 4094 and the zero byte at 4095.
        std::memcpy(text - 1, digits, MV_KEY_TEXT_LENGTH);
        text[MV_KEY_TEXT_LENGTH - 1] = '\0';
        return text - 1;
    }

    char* pages = nullptr;
    std::size_t size = 0;
    char* text = nullptr;
};

TEST_F(TextBeforeAnUnreadablePage, EveryFunctionReadsOnlyWhatItsRuleNeeds) {
    mv_cipher* cipher = nullptr;
    // The key is tried at the edge of the page first and the vector in a second open, with the
    // other text an ordinary string each time.
    EXPECT_EQ(mv_cipher_open(&cipher, MV_MODE_CBC, 64, 8, 0, place(SampleKey), SampleVector),
              MV_OK);
    mv_cipher_close(cipher);
    EXPECT_EQ(mv_cipher_open(&cipher, MV_MODE_CBC, 64, 8, 0, SampleKey, place(SampleVector)),
              MV_OK);
    mv_cipher_close(cipher);
    // A stream takes exactly 16 digits, so it reads to the zero byte, and no further.
    mv_stream* stream = nullptr;
    EXPECT_EQ(mv_stream_open(&stream, MV_DECRYPT, MV_MODE_OFB, 8, MV_PADDING_DEFAULT, 0, 0,
                             placeTerminated(SampleKey), SampleVector),
              MV_OK);
    mv_stream_close(stream);
    EXPECT_EQ(mv_key_is_weak(place("0101010101010101")), 1);
    char out[MV_KEY_TEXT_SIZE];
    // The result goes to an ordinary array with room for the zero byte, which the comparison below
    // needs, though the input has none.
    EXPECT_EQ(mv_key_set_parity(out, place("0000000000000000")), MV_OK);
    EXPECT_STREQ(out, "0101010101010101");
}
#endif

// ---- The library's location ------------------------------------------------------------------

class CipherLibraryPath : public ::testing::Test {
  protected:
    // The chosen path outlives a single test, so null is passed after each one to keep the choice
    // from reaching later tests.
    void TearDown() override { mv_library_path(nullptr); }
};

// The ciphers run the engine linked into the library: a file that is not the control's library
// is refused, and changes nothing.
TEST_F(CipherLibraryPath, AFileThatIsNotTheControlsLibraryIsRefused) {
    // A file that does exist and can be read, so the refusal is about its content and not about a
    // missing file.
    const std::string notALibrary = std::string(MORVANE_VECTOR_DIR) + "/fips81.txt";
    EXPECT_EQ(mv_library_path(notALibrary.c_str()), MV_ERR_NO_LIBRARY);
    Cipher cipher;
    EXPECT_EQ(openCipher(cipher, {}), MV_OK);
    char key[MV_KEY_TEXT_SIZE];
    EXPECT_EQ(mv_random_key(key, 0), MV_OK);
    EXPECT_EQ(mv_key_is_weak(SampleKey), 0);
}

TEST_F(CipherLibraryPath, AMissingFileIsRefusedAndTheChoiceKept) {
    // A valid choice has to be in place first, so that the refused path has something it could
    // wrongly replace.
    ASSERT_EQ(mv_library_path(MORVANE_LIBRARY_PATH), MV_OK);
    EXPECT_EQ(mv_library_path("/nonexistent/morvane.vbx"), MV_ERR_NO_LIBRARY);
    Cipher cipher;
    EXPECT_EQ(openCipher(cipher, {}), MV_OK);
}

// ---- Key text --------------------------------------------------------------------------------

TEST(CipherKeyText, WeakKeys) {
    // The keys are compared by value, so upper and lower case both match, and with their parity
    // bits, so 00 in the last byte is enough to be not weak. The text "zz" is both short and not
    // hex, and counts as short.
    const struct {
        const char* text;
        int weak;
    } cases[] = {
        {"0101010101010101", 1},
        {"FEFEFEFEFEFEFEFE", 1},
        {"01fe01fe01fe01fe", 1},
        {"0101010101010100", 0},  // one parity bit changed
        {SampleKey, 0},
        // Text that is not key text: a status, never 0 ("not weak").
        {"zz", ERR_KEY_TOO_SHORT},
        {"010101010101010z", ERR_KEY_NOT_HEX},
        {"", ERR_KEY_TOO_SHORT},
        {nullptr, ERR_NO_SOURCE},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(mv_key_is_weak(entry.text), entry.weak) << (entry.text ? entry.text : "NULL");
    }
}

TEST(CipherKeyText, SetParity) {
    // The first row turns each 00 into 01 by setting the lowest bit. In the second every byte is
    // odd already, so only the case of the letters changes, and what follows the 16th digit is
    // ignored.
    const struct {
        const char* text;
        int code;
        const char* result;
    } cases[] = {
        {"0000000000000000", MV_OK, "0101010101010101"},
        {"ABCDEF0123456789XYZ", MV_OK, "abcdef0123456789"},
        {"0123456789abcde", ERR_KEY_TOO_SHORT, nullptr},
        {"0123456789abcdeq", ERR_KEY_NOT_HEX, nullptr},
        {nullptr, ERR_NO_SOURCE, nullptr},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text ? entry.text : "NULL");
        // Filled beforehand to show that a refused text leaves the output as it was.
        char out[MV_KEY_TEXT_SIZE] = "untouched";
        EXPECT_EQ(mv_key_set_parity(out, entry.text), entry.code);
        EXPECT_STREQ(out, entry.result ? entry.result : "untouched");
    }
    EXPECT_EQ(mv_key_set_parity(nullptr, SampleKey), ERR_NO_DEST);
}

// Counts the one bits of each byte: 0x23 has three and passes, 0xee has six and fails. Empty text
// would pass, so the length has to be checked separately.
bool hasOddParity(const std::string& text) {
    const Bytes bytes = hexBytes(text);
    return std::all_of(bytes.begin(), bytes.end(),
                       [](std::uint8_t byte) { return __builtin_popcount(byte) % 2 == 1; });
}

TEST(CipherKeyText, RandomKeys) {
    char first[MV_KEY_TEXT_SIZE];
    char second[MV_KEY_TEXT_SIZE];
    ASSERT_EQ(mv_random_key(first, 1), MV_OK);
    ASSERT_EQ(mv_random_key(second, 1), MV_OK);
    // Each array is copied into a string, so both keys go through the same checks.
    for (const std::string text : {first, second}) {
        EXPECT_EQ(text.size(), static_cast<std::size_t>(MV_KEY_TEXT_LENGTH));
        // The casts are needed because the character functions are undefined for negative values,
        // which a plain char can hold.
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char digit) {
            return std::isxdigit(static_cast<unsigned char>(digit)) &&
                   !std::isupper(static_cast<unsigned char>(digit));
        })) << text;
        EXPECT_TRUE(hasOddParity(text)) << text;
        EXPECT_EQ(mv_key_is_weak(text.c_str()), 0);
    }
    // Two random keys could be equal by chance, but with 56 free bits that is too rare to disturb
    // the test.
    EXPECT_STRNE(first, second);
    EXPECT_EQ(mv_random_key(first, 2), ERR_BAD_PARITY_FLAG);
    EXPECT_EQ(mv_random_key(nullptr, 0), ERR_NO_DEST);
}

TEST(CipherKeyText, ControlVersion) {
    char version[MV_VERSION_TEXT_SIZE];
    ASSERT_EQ(mv_control_version(version), MV_OK);
    // The version is compared as text, so the final zero counts.
    EXPECT_STREQ(version, "1.10");
    EXPECT_EQ(mv_control_version(nullptr), ERR_NO_DEST);
}

// ---- Names -----------------------------------------------------------------------------------

TEST(CipherStatusNames, EveryCodeReturnedHasANameAndAMeaning) {
    std::vector<int> codes{MV_OK, MV_ERR_NO_LIBRARY, MV_ERR_HOST};
    // Walks the numbers from the first code to the last, so a number in between that has no name
    // fails the test.
    for (int code = ERR_BAD_MODE; code <= ERR_NO_ENTROPY; ++code) {
        codes.push_back(code);
    }
    for (const int code : codes) {
        EXPECT_STRNE(mv_error_name(code), "UNKNOWN_STATUS") << code;
        // The code -2 stands for one without a meaning of its own. A listed code with the same
        // text would have only the general answer.
        EXPECT_STRNE(mv_error_meaning(code), mv_error_meaning(-2)) << code;
    }
    EXPECT_STREQ(mv_error_name(ERR_KEY_NOT_HEX), "ERR_KEY_NOT_HEX");
    EXPECT_STREQ(mv_error_name(MV_ERR_NO_LIBRARY), "MV_ERR_NO_LIBRARY");
    EXPECT_STREQ(mv_error_name(99), "UNKNOWN_STATUS");
}

}  // namespace
