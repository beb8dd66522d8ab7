// The C interface as a program uses it: known answers, OpenSSL's DES over the control's records
// as the oracle, every status it returns, and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "tests/control/allocation_sweep.hpp"

namespace {

using morvane::test_support::Bytes;
using morvane::test_support::controlReference;
using morvane::test_support::hexBytes;

// Sixteen hex digits make the 8 bytes 01 23 45 67 89 ab cd ef. Each of them has an odd number of
// set bits, so this key also fits calls that check parity.
constexpr char SampleKey[] = "0123456789abcdef";
constexpr char SampleVector[] = "1234567890abcdef";
// How many ciphers can be open at once. The slot test opens exactly this many and expects the next
// open to fail, so a cipher left open by another test in the same process would upset it.
constexpr int CipherInstances = 20;

// Lets a unique_ptr close the cipher on every way out of a test, a failed ASSERT included. A
// unique_ptr skips its deleter when it is empty, so a failed open needs no special handling.
struct CipherCloser {
    void operator()(mv_cipher* cipher) const { mv_cipher_close(cipher); }
};
using Cipher = std::unique_ptr<mv_cipher, CipherCloser>;

// The arguments of mv_cipher_open after the out pointer, in the same order. The tests fill it by
// position, so reordering the fields would silently change their meaning. The two text pointers
// are borrowed: the strings must live until the open call is made.
struct Settings {
    int mode = MV_MODE_CBC;
    int bits = 64;
    // The record length in bytes. Data longer than this is handled record by record, and the last
    // record may be shorter.
    int bufferSize = 8;
    int parityCheck = 0;
    const char* key = SampleKey;
    const char* iv = SampleVector;
};

// Ownership passes to `cipher` whatever the status is: a failed open is expected to give null,
// which leaves `cipher` empty. A cipher it already held is closed only after the new one has been
// opened, so for a moment both take up a slot.
int openCipher(Cipher& cipher, const Settings& settings) {
    mv_cipher* opened = nullptr;
    const int code = mv_cipher_open(&opened, settings.mode, settings.bits, settings.bufferSize,
                                    settings.parityCheck, settings.key, settings.iv);
    cipher.reset(opened);
    return code;
}

// ASSERT macros cannot be used in a function that returns a value, so a failure is only recorded
// here. Callers must test the returned pointer before they use it.
Cipher openOrFail(const Settings& settings) {
    Cipher cipher;
    const int code = openCipher(cipher, settings);
    EXPECT_EQ(code, MV_OK) << mv_error_name(code);
    return cipher;
}

// The position in the list serves as the mode number, so the order must match the MV_MODE_*
// constants: "cfb" gives 2. An unknown name gives 4, which mv_cipher_open refuses with
// ERR_BAD_MODE.
int modeNumber(const std::string& name) {
    static const char* const names[] = {"ecb", "cbc", "cfb", "ofb"};
    return static_cast<int>(std::find(std::begin(names), std::end(names), name) - names);
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low 8 bits of one generator output.
Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Continues the cipher's chain from wherever the last call left it, so two calls with equal data
// can differ. A bad status is recorded but does not stop the test; the returned bytes then fail
// the caller's comparison as well.
Bytes encrypt(mv_cipher* cipher, const Bytes& data) {
    Bytes out(data.size(), 0xA5);  // the bytes the control leaves alone must come from `data`
    EXPECT_EQ(mv_cipher_encrypt(cipher, out.data(), data.data(), data.size()), MV_OK);
    return out;
}

Bytes decrypt(mv_cipher* cipher, const Bytes& data) {
    Bytes out(data.size(), 0x5A);
    EXPECT_EQ(mv_cipher_decrypt(cipher, out.data(), data.data(), data.size()), MV_OK);
    return out;
}

// ---- Known answers ---------------------------------------------------------------------------

TEST(CipherKnownAnswers, Fips81SamplesBothWays) {
    std::ifstream file(std::string(MORVANE_VECTOR_DIR) + "/fips81.txt");
    ASSERT_TRUE(file);
    // Counts the samples that were really run. Without the check at the end, a file holding only
    // comments would pass.
    int samples = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string mode, key, iv, plain, expected;
        int bits = 0;
        // Fields are separated by white space and read by position, so a line needs a vector field
        // even for a mode that uses none; otherwise the plain text would be read as the vector.
        fields >> mode >> bits >> key >> iv >> plain >> expected;
        SCOPED_TRACE(line);
        const Bytes plainBytes = hexBytes(plain);
        // The buffer size is the length of the whole sample, so each sample is a single record.
        Cipher cipher = openOrFail({modeNumber(mode), bits, static_cast<int>(plainBytes.size()), 0,
                                    key.c_str(), iv.c_str()});
        ASSERT_TRUE(cipher);
        EXPECT_EQ(encrypt(cipher.get(), plainBytes), hexBytes(expected));
        // Encryption has moved the chain on. Decryption must start from the vector again, or the
        // first unit would come out wrong in the chained modes.
        ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
        EXPECT_EQ(decrypt(cipher.get(), hexBytes(expected)), plainBytes);
        ++samples;
    }
    EXPECT_GT(samples, 0);
}

TEST(CipherKnownAnswers, CClientRoundTrip) {
    std::uint8_t cipherText[C_CLIENT_SAMPLE_BYTES];
    ASSERT_EQ(c_client_round_trip(cipherText), MV_OK);
    // The client itself only proves that decryption undoes encryption, which a wrong but
    // reversible cipher would also manage. Comparing the cipher text with a known answer closes
    // that gap.
    EXPECT_EQ(Bytes(cipherText, cipherText + C_CLIENT_SAMPLE_BYTES),
              hexBytes("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"));
}

// ---- The control's records against OpenSSL --------------------------------------------------

struct RecordCase {
    const char* mode;
    int bits;
    int bufferSize;
    // Total bytes given to one call. With a buffer of 100 and a length of 1037 there are ten full
    // records and a last one of 37 bytes, which is four 8-byte units and 5 bytes over.
    std::size_t length;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// case; without it the raw bytes of the struct would be printed.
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

class CipherRecords : public ::testing::TestWithParam<RecordCase> {
  protected:
    void SetUp() override {
        const RecordCase& record = GetParam();
        // The length doubles as the seed, so a case keeps its data however the table is reordered.
        plain = randomBytes(record.length, static_cast<unsigned>(record.length));
        keyHex = "3b3898371520f75e";
        ivHex = "f1e2d3c4b5a69788";
        // The settings point into keyHex and ivHex. Both must be assigned before this line and
        // left alone afterwards, since a new assignment could move their text and leave the
        // pointers dangling.
        settings = {modeNumber(record.mode), record.bits,  record.bufferSize, 0,
                    keyHex.c_str(),          ivHex.c_str()};
        // The reference is given the same record size as the cipher, because where the records end
        // affects the result.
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
    EXPECT_EQ(encrypt(cipher.get(), plain), expected);
    ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
    EXPECT_EQ(decrypt(cipher.get(), expected), plain);
}

TEST_P(CipherRecords, InPlaceEqualsApart) {
    Cipher cipher = openOrFail(settings);
    ASSERT_TRUE(cipher);
    Bytes data = plain;
    // Source and destination are the same pointer, the one form of overlap that is accepted.
    ASSERT_EQ(mv_cipher_encrypt(cipher.get(), data.data(), data.data(), data.size()), MV_OK);
    EXPECT_EQ(data, expected);

    // Overlapping but not the same, either way round: refused, nothing written, the chain
    // where it was.
    constexpr std::size_t Shift = 1;
    ASSERT_EQ(mv_cipher_reset(cipher.get()), MV_OK);
    // One spare byte gives the shifted range room to fit. For the 3-byte case the buffer holds 4
    // bytes and the ranges are 0 to 2 and 1 to 3, which still share two. A case of only one byte
    // would not overlap at all.
    Bytes room(plain.size() + Shift);
    std::copy(plain.begin(), plain.end(), room.begin());
    const Bytes before = room;
    EXPECT_EQ(mv_cipher_encrypt(cipher.get(), room.data() + Shift, room.data(), plain.size()),
              MV_ERR_OVERLAP);
    EXPECT_EQ(mv_cipher_decrypt(cipher.get(), room.data(), room.data() + 1, plain.size()),
              MV_ERR_OVERLAP);
    EXPECT_EQ(room, before);
    // Getting the full expected output without another reset shows that the two refused calls did
    // not move the chain.
    EXPECT_EQ(encrypt(cipher.get(), plain), expected);
}

TEST_P(CipherRecords, ChunksOfWholeRecordsEqualOneCall) {
    Cipher cipher = openOrFail(settings);
    ASSERT_TRUE(cipher);
    const auto record = static_cast<std::size_t>(settings.bufferSize);
    Bytes out(plain.size());
    std::size_t offset = 0;
    // The chunk size cycles through one, two and three records. With records of 8 and 64 bytes of
    // data the chunks are 8, 16, 24, 8 and 8, the last cut from 16 to what is left. Only the final
    // chunk may end inside a record: a cut anywhere else would create a short record in the middle
    // and change the output.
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
                             // GoogleTest wants these names unique and made of letters, digits and
                             // underscores, hence the words between the numbers, as in
                             // "cbc64Buffer100Length1037". Two cases alike in all four fields
                             // would clash.
                             return std::string(test.param.mode) + std::to_string(test.param.bits) +
                                    "Buffer" + std::to_string(test.param.bufferSize) + "Length" +
                                    std::to_string(test.param.length);
                         });

TEST(CipherChain, CarriesAcrossCallsUntilReset) {
    Cipher cipher = openOrFail({MV_MODE_CBC, 64, 16, 0, SampleKey, SampleVector});
    ASSERT_TRUE(cipher);
    const Bytes data = randomBytes(16, 1);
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
    // Sized before the threads start, so each thread appends to an element of its own and no lock
    // is needed. The outer vector must not grow while they run.
    std::vector<Bytes> results(Threads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < Threads; ++thread) {
        // The index is captured by value because the loop changes it while the threads run.
        // Everything else is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, thread] {
            Cipher cipher;
            if (openCipher(cipher, {MV_MODE_CBC, 64, Record, 0, SampleKey, SampleVector}) !=
                MV_OK) {
                // An early return leaves this thread's result empty or short, and the comparison
                // after the joins reports it.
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
    for (auto& thread : threads) {
        thread.join();
    }
    Bytes whole;
    for (int call = 0; call < Calls; ++call) {
        whole.insert(whole.end(), data.begin(), data.end());
    }
    // The chain carries from call to call, so 25 calls of one 64-byte record must equal one run
    // over all 1600 bytes. If threads shared a chain, their results would differ from this.
    const Bytes expected =
        controlReference("cbc", 64, SampleKey, SampleVector, Record, whole, true);
    for (const Bytes& result : results) {
        EXPECT_EQ(result, expected);
    }
}

// ---- Failures --------------------------------------------------------------------------------

struct OpenFailure {
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in the table.
    const char* name;
    Settings settings;
    int expected;
};

void PrintTo(const OpenFailure& failure, std::ostream* out) {
    *out << failure.name;
}

// Each case but the last has a single fault, so its code can come from one check only. The last
// has a bad key and a bad vector, and fixes the order: the key is judged first. In the parity case
// the final byte is ee, with six set bits, while the other seven bytes are odd. A missing vector
// counts as a fault in CBC, whereas ECB opens without one.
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

class CipherOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(CipherOpenFailure, ReturnsTheControlsCodeAndLeavesNothingOpen) {
    // The counts are compared with their values before the call, not with zero, since other live
    // blocks and strings may exist already.
    const std::size_t blocksBefore = standin::liveGlobalBlocks();
    const std::size_t stringsBefore = standin::liveHostStrings();
    int notACipher = 0;
    // The address is only a non-null marker and is not dereferenced. This test calls
    // mv_cipher_open directly because openCipher starts from a null pointer, which would hide an
    // out pointer that was left unwritten.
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
    EXPECT_EQ(mv_cipher_open(nullptr, MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr), ERR_NO_DEST);
}

TEST(CipherOpen, TwentyOneAtATimeFindsNoSlotUntilOneCloses) {
    std::vector<Cipher> open;
    for (int index = 0; index < CipherInstances; ++index) {
        open.push_back(openOrFail({MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr}));
        ASSERT_TRUE(open.back());
    }
    Cipher extra;
    EXPECT_EQ(openCipher(extra, {MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr}), ERR_NO_SLOT);
    EXPECT_FALSE(extra);
    // Destroying the last element closes its cipher, which must make its slot available to the
    // next open.
    open.pop_back();
    EXPECT_EQ(openCipher(extra, {MV_MODE_ECB, 64, 8, 0, SampleKey, nullptr}), MV_OK);
}

TEST(CipherTransform, MissingArgumentsChangeNothing) {
    Cipher cipher = openOrFail({});
    ASSERT_TRUE(cipher);
    Bytes data(8, 0x11);
    Bytes out(8, 0x22);
    const Bytes untouched = out;
    // Each of these calls lacks exactly one thing, so each status has one possible cause.
    EXPECT_EQ(mv_cipher_encrypt(nullptr, out.data(), data.data(), data.size()), ERR_BAD_HANDLE);
    EXPECT_EQ(mv_cipher_decrypt(cipher.get(), out.data(), nullptr, data.size()), ERR_NO_SOURCE);
    EXPECT_EQ(mv_cipher_encrypt(cipher.get(), nullptr, data.data(), data.size()), ERR_NO_DEST);
    EXPECT_EQ(mv_cipher_reset(nullptr), ERR_BAD_HANDLE);
    EXPECT_EQ(out, untouched);
    // None of them moved the chain on.
    EXPECT_EQ(encrypt(cipher.get(), data),
              controlReference("cbc", 64, SampleKey, SampleVector, 8, data, true));
    // Closing null must be harmless, as free is.
    mv_cipher_close(nullptr);
}

TEST(CipherTransform, NothingToDoIsDone) {
    Cipher cipher = openOrFail({});
    ASSERT_TRUE(cipher);
    std::uint8_t byte = 0;
    EXPECT_EQ(mv_cipher_encrypt(cipher.get(), &byte, &byte, 0), MV_OK);
    // Null pointers are accepted when the length is zero, though they are errors for a real
    // length. The handle is different: the next call shows that it is checked even when there is
    // nothing to do.
    EXPECT_EQ(mv_cipher_decrypt(cipher.get(), nullptr, nullptr, 0), MV_OK);
    EXPECT_EQ(mv_cipher_encrypt(nullptr, &byte, &byte, 0), ERR_BAD_HANDLE);
}

// Each global allocation of a run refused in turn: the instance record, the work buffer, the
// smaller one for a short last record. Every refusal is a clear code, and nothing stays behind.
TEST(CipherMemory, EveryRefusedAllocationIsReportedAndReclaimed) {
    // With records of 100, 250 bytes make two full records and one of 50. The short one is needed
    // to bring about the third allocation.
    const Bytes plain = randomBytes(250, 3);
    const Bytes expected = controlReference("cbc", 64, SampleKey, SampleVector, 100, plain, true);
    morvane::test_support::AllocationSweep sweep;
    const int refusals = sweep.run([&](morvane::test_support::AllocationSweep&) {
        // Declared inside the run, so the cipher is closed before the run ends and anything still
        // allocated then is a real leftover.
        Cipher cipher;
        const int opened = openCipher(cipher, {MV_MODE_CBC, 64, 100, 0, SampleKey, SampleVector});
        if (opened != MV_OK) {
            EXPECT_TRUE(opened == ERR_NO_SLOT || opened == ERR_NO_MEMORY) << opened;
            EXPECT_FALSE(cipher);
            return;
        }
        Bytes out(plain.size());
        const int code = mv_cipher_encrypt(cipher.get(), out.data(), plain.data(), plain.size());
        // Opening succeeded, so a refusal reached by now struck during encryption and must surface
        // as ERR_NO_MEMORY. In a run without one, the output must be complete and correct.
        if (sweep.refusalReached()) {
            EXPECT_EQ(code, ERR_NO_MEMORY);
        } else {
            EXPECT_EQ(code, MV_OK);
            EXPECT_EQ(out, expected);
        }
    });
    // Guards against a sweep that ends too early and so never tests the work buffers.
    EXPECT_GE(refusals, 3);
}

TEST(CipherMemory, CloseLeavesNoKeyInFreedMemory) {
    const Bytes key = hexBytes("3b3898371520f75e");
    bool keySeen = false;
    std::size_t blocksFreed = 0;
    {
        Cipher cipher = openOrFail({MV_MODE_CBC, 64, 64, 0, "3b3898371520f75e", SampleVector});
        ASSERT_TRUE(cipher);
        encrypt(cipher.get(), randomBytes(64, 5));
        // Set after the encryption, so it sees the blocks freed when the cipher closes at the end
        // of this scope. It searches them for the key's eight raw bytes in a row, not for its hex
        // text.
        standin::watchGlobalFree([&](HGLOBAL, std::span<const std::uint8_t> bytes) {
            ++blocksFreed;
            keySeen = keySeen || std::search(bytes.begin(), bytes.end(), key.begin(), key.end()) !=
                                     bytes.end();
        });
    }
    // The watcher refers to local variables, so it must be removed before they go out of scope.
    standin::watchGlobalFree({});
    // If no block had been freed, the key check below would pass without having looked at
    // anything.
    EXPECT_GT(blocksFreed, 0u);
    EXPECT_FALSE(keySeen);
}

// ---- The library's location ------------------------------------------------------------------

class CipherLibraryPath : public ::testing::Test {
  protected:
    // The path is a setting that outlasts the test. Restoring the default here works even after a
    // failed ASSERT, so later tests do not try to load the wrong file.
    void TearDown() override { mv_library_path(nullptr); }
};

TEST_F(CipherLibraryPath, ANamedFileThatIsNotTheControlsLibraryFailsToOpen) {
    const std::string notALibrary = std::string(MORVANE_VECTOR_DIR) + "/fips81.txt";
    // Naming the file succeeds because it exists; that it is no library only shows when a call
    // needs it.
    ASSERT_EQ(mv_library_path(notALibrary.c_str()), MV_OK);
    Cipher cipher;
    EXPECT_EQ(openCipher(cipher, {}), MV_ERR_NO_LIBRARY);
    EXPECT_FALSE(cipher);
    char key[MV_KEY_TEXT_SIZE];
    EXPECT_EQ(mv_random_key(key, 0), MV_ERR_NO_LIBRARY);
    EXPECT_EQ(mv_key_is_weak(SampleKey), MV_ERR_NO_LIBRARY);
    EXPECT_EQ(mv_key_set_parity(key, SampleKey), MV_ERR_NO_LIBRARY);

    // A failed load must not stick: once the default is back, the next open has to work.
    ASSERT_EQ(mv_library_path(nullptr), MV_OK);
    EXPECT_EQ(openCipher(cipher, {}), MV_OK);
}

TEST_F(CipherLibraryPath, AMissingFileIsRefusedAndTheChoiceKept) {
    ASSERT_EQ(mv_library_path(MORVANE_LIBRARY_PATH), MV_OK);
    // Unlike a file of the wrong kind, a missing one is refused at once, and the earlier choice
    // stays in force.
    EXPECT_EQ(mv_library_path("/nonexistent/morvane.vbx"), MV_ERR_NO_LIBRARY);
    Cipher cipher;
    EXPECT_EQ(openCipher(cipher, {}), MV_OK);
}

// ---- Key text --------------------------------------------------------------------------------

TEST(CipherKeyText, WeakKeys) {
    const struct {
        const char* text;
        // Either the answer, 1 or 0, or an error status, since the function returns both through
        // the same int.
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
        // Streaming a null char pointer is undefined, so the null case prints a word instead.
        EXPECT_EQ(mv_key_is_weak(entry.text), entry.weak) << (entry.text ? entry.text : "NULL");
    }
}

TEST(CipherKeyText, SetParity) {
    const struct {
        const char* text;
        int code;
        // Null means that the call must fail and leave the output buffer as it was. In the first
        // case each byte 00 becomes 01, as parity is kept in the lowest bit. In the second only
        // the first sixteen digits count, their bytes are odd already, and just the letter case
        // changes.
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
        // Filled afresh for each case, so that a failing call which writes anything is noticed.
        char out[MV_KEY_TEXT_SIZE] = "untouched";
        EXPECT_EQ(mv_key_set_parity(out, entry.text), entry.code);
        EXPECT_STREQ(out, entry.result ? entry.result : "untouched");
    }
    EXPECT_EQ(mv_key_set_parity(nullptr, SampleKey), ERR_NO_DEST);
}

// An empty text would pass, as all_of is true for an empty range, so callers need to check the
// length as well.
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
    for (const std::string text : {first, second}) {
        EXPECT_EQ(text.size(), static_cast<std::size_t>(MV_KEY_TEXT_LENGTH));
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char digit) {
            // The casts matter: the character functions are undefined for negative values, which a
            // plain char can hold.
            return std::isxdigit(static_cast<unsigned char>(digit)) &&
                   !std::isupper(static_cast<unsigned char>(digit));
        })) << text;
        EXPECT_TRUE(hasOddParity(text)) << text;
        EXPECT_EQ(mv_key_is_weak(text.c_str()), 0);
    }
    // Odd parity fixes one bit in each byte, leaving 56 free, so two equal random keys in a row
    // are too unlikely to cause a false failure.
    EXPECT_STRNE(first, second);
    EXPECT_EQ(mv_random_key(first, 2), ERR_BAD_PARITY_FLAG);
    EXPECT_EQ(mv_random_key(nullptr, 0), ERR_NO_DEST);
}

TEST(CipherKeyText, ControlVersion) {
    char version[MV_VERSION_TEXT_SIZE];
    ASSERT_EQ(mv_control_version(version), MV_OK);
    EXPECT_STREQ(version, "1.10");
    EXPECT_EQ(mv_control_version(nullptr), ERR_NO_DEST);
}

// ---- Names -----------------------------------------------------------------------------------

TEST(CipherStatusNames, EveryCodeReturnedHasANameAndAMeaning) {
    std::vector<int> codes{MV_OK, MV_ERR_NO_LIBRARY, MV_ERR_HOST};
    // Relies on the control's codes being consecutive. A gap in the numbering would fail here, and
    // a code added after the last one is not covered until this bound is moved.
    for (int code = ERR_BAD_MODE; code <= ERR_NO_ENTROPY; ++code) {
        codes.push_back(code);
    }
    for (const int code : codes) {
        EXPECT_STRNE(mv_error_name(code), "UNKNOWN_STATUS") << code;
        // The number -2 stands for a code without a meaning, and its text is the fallback that
        // real codes must not share. It has to stay unassigned for this check to work.
        EXPECT_STRNE(mv_error_meaning(code), mv_error_meaning(-2)) << code;
    }
    EXPECT_STREQ(mv_error_name(ERR_KEY_NOT_HEX), "ERR_KEY_NOT_HEX");
    EXPECT_STREQ(mv_error_name(MV_ERR_NO_LIBRARY), "MV_ERR_NO_LIBRARY");
    EXPECT_STREQ(mv_error_name(99), "UNKNOWN_STATUS");
}

}  // namespace
