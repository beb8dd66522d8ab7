// The exported buffer and string transforms on an instance owned by a control, called as a
// Visual Basic program calls them: which failure each check posts (Status, then Fault) or
// returns, in which order, what a failure leaves alone, and what the output is, with OpenSSL's
// libcrypto as the oracle for the cipher bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/modes.hpp"
#include "instances/cipher_slots.hpp"
#include "instances/context_settings.hpp"
#include "morvane/mv_functions.h"
#include "record/status_codes.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/vb_program.hpp"
#include "tests/exports/owner_control.hpp"
#include "tests/support/des_reference.hpp"
#include "tests/support/test_data.hpp"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::patternBytes;

// The key is loaded into the instance as these raw bytes and given to OpenSSL as the same array,
// so both sides cannot drift apart.
constexpr Block SampleKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr Block SampleIv{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

// OpenSSL over whole units only, from the vector given.
Bytes opensslTransform(std::int16_t mode, std::int16_t blockBits, bool encrypting,
                       const Bytes& input, Block vector = SampleIv) {
    return test_support::referenceDes({mode, blockBits}, SampleKey, vector, encrypting, input);
}

// Bytes the mode handles at a time: a width of 24 bits gives 3, while ECB and CBC give 8 whatever
// the width says. In a feedback mode the width must not be 0 here, because callers divide by the
// result.
std::size_t unitOf(std::int16_t mode, std::int16_t blockBits) {
    return mode == ModeCfb || mode == ModeOfb ? static_cast<std::size_t>(blockBits / 8) : 8;
}

// The whole units of the first `bufferSize` bytes through OpenSSL, then the rest unchanged: what
// a string transform gives.
Bytes expectedStringOutput(std::int16_t mode, std::int16_t blockBits, std::size_t bufferSize,
                           const Bytes& plain) {
    // A buffer of 23 bytes with a unit of 5 leaves a remainder of 3, so 20 bytes are transformed.
    // A buffer smaller than one unit gives 0.
    const std::size_t transformed = bufferSize - bufferSize % unitOf(mode, blockBits);
    Bytes expected =
        opensslTransform(mode, blockBits, true, Bytes(plain.begin(), plain.begin() + transformed));
    // Everything after the last whole unit is taken from the plain text, both the remainder inside
    // the buffer size and whatever the string holds beyond it.
    expected.insert(expected.end(), plain.begin() + transformed, plain.end());
    return expected;
}

// callName uses these values as indexes, so their order must stay that of its name list.
enum class Call { EncryptBuffer, DecryptBuffer, EncryptString, DecryptString };

bool isStringCall(Call call) {
    return call == Call::EncryptString || call == Call::DecryptString;
}

const char* callName(Call call) {
    static const char* const names[] = {"MVENCRYPTBUFFER", "MVDECRYPTBUFFER", "MVENCRYPTSTRING",
                                        "MVDECRYPTSTRING"};
    return names[static_cast<int>(call)];
}

constexpr Call EveryCall[] = {Call::EncryptBuffer, Call::DecryptBuffer, Call::EncryptString,
                              Call::DecryptString};

// The settings a case gives its instance before the call; a width or size of 0 is never set.
struct Settings {
    // Mode, width and size stand first because the output and chaining tests fill them by
    // position. The defaults describe an instance whose calls succeed, so a failure row names only
    // what it spoils.
    std::int16_t mode = ModeCbc;
    std::int16_t blockBits = 64;
    std::int16_t bufferSize = 16;
    bool key = true;
    bool vector = true;
};

// Runs the exported functions on one instance that has an owner control, whose Status and Fault
// count the tests then read.
class ExportedTransforms : public test_support::OwnedInstanceTest {
  protected:
    // Adds settings and clears none: an item that is switched off keeps what the instance already
    // had. Tests that configure repeatedly therefore release and allocate the instance first.
    void configure(const Settings& settings) {
        // A failed ASSERT returns from this helper only. The calling test is marked as failed but
        // goes on with a half-configured instance.
        ASSERT_EQ(setMode(handle(), settings.mode), StatusOk);
        if (settings.blockBits != 0) {
            ASSERT_EQ(setBlockSize(handle(), settings.blockBits), StatusOk);
        }
        if (settings.bufferSize != 0) {
            ASSERT_EQ(setBufferSize(handle(), settings.bufferSize), StatusOk);
        }
        if (settings.key) {
            ASSERT_EQ(loadKey(handle(), SampleKey.data(), 0), StatusOk);
        }
        if (settings.vector) {
            ASSERT_EQ(setInitVector(handle(), SampleIv.data()), StatusOk);
        }
    }

    // One buffer call over copies, so the caller's bytes stay as a reference.
    std::int16_t callBuffer(Call call, std::int16_t handle, const std::uint8_t* source,
                            std::uint8_t* destination) {
        void* in = const_cast<std::uint8_t*>(source);
        // Any call other than EncryptBuffer ends up decrypting, so the caller has to sort out the
        // string calls with isStringCall beforehand.
        return call == Call::EncryptBuffer ? MVENCRYPTBUFFER(handle, in, destination)
                                           : MVDECRYPTBUFFER(handle, in, destination);
    }
    std::int16_t callString(Call call, std::int16_t handle, HLSTR source, HLSTR destination) {
        return call == Call::EncryptString ? MVENCRYPTSTRING(handle, source, destination)
                                           : MVDECRYPTSTRING(handle, source, destination);
    }

    // Encrypts `plain` as one string, source and destination apart; the output's bytes.
    Bytes encryptString(const Bytes& plain) {
        const HLSTR source = standin::createBasicString(plain);
        const HLSTR destination = standin::createBasicString(std::string_view("old"));
        EXPECT_EQ(MVENCRYPTSTRING(handle(), source, destination), StatusOk);
        Bytes output = standin::basicStringBytes(destination);
        standin::destroyBasicString(source);
        standin::destroyBasicString(destination);
        return output;
    }
};

// ---- Failures --------------------------------------------------------------------------------

// What goes wrong in the kernel during the call.
enum class KernelFault { None, NoWorkBuffer, WorkBufferLock, OutputBlock, OutputBlockLock };

// One way for a call to fail. Fields a row does not name keep defaults that would let the call
// succeed, and the named ones must follow the order of declaration.
struct FailureCase {
    const char* what;
    Settings settings{};
    std::size_t sourceLength = 16;  // for strings; buffers always hold 64 bytes
    bool source = true;             // false: a null pointer or handle
    bool destination = true;
    KernelFault fault = KernelFault::None;
    // An optional and not a special number, because -1 and other impossible handles are themselves
    // values under test.
    std::optional<std::int16_t> handle{};  // another handle than the instance's
    // Buffer and string calls check their arguments in different orders, so a row that proves an
    // order often applies to one kind only.
    bool buffers = true;                   // the case applies to the buffer calls
    bool strings = true;                   // and to the string calls
    // Posted failures return -1 and put the code in Status. Bad handles return the code itself, so
    // their rows set this field and leave posted at 0.
    std::int16_t result = -1;
    std::int16_t posted = 0;  // the code stored in Status; 0 when nothing is posted
};

// Many rows spoil several things at once, and the expected code then shows which check comes
// first. With size 0 and no key, a buffer call reports the missing key, while a string call
// reports the missing buffer.
const FailureCase FailureCases[] = {
    {.what = "handle -1", .handle = -1, .result = ERR_BAD_HANDLE},
    {.what = "handle 20", .handle = 20, .result = ERR_BAD_HANDLE},
    {.what = "handle -32768", .handle = -32768, .result = ERR_BAD_HANDLE},
    {.what = "a free slot within 0..19", .handle = 7, .result = ERR_BAD_HANDLE},
    {.what = "bad handle before a null source",
     .source = false,
     .handle = 20,
     .result = ERR_BAD_HANDLE},

    // Buffers: source, destination, key, vector, feedback width, then the buffer size.
    {.what = "null source before everything else",
     .settings = {.bufferSize = 0, .key = false, .vector = false},
     .source = false,
     .destination = false,
     .strings = false,
     .posted = ERR_NO_SOURCE},
    {.what = "null destination before the key",
     .settings = {.key = false},
     .destination = false,
     .strings = false,
     .posted = ERR_NO_DEST},
    {.what = "no key before the buffer size",
     .settings = {.bufferSize = 0, .key = false},
     .strings = false,
     .posted = ERR_KEY_NOT_SET},
    {.what = "no vector before the buffer size",
     .settings = {.bufferSize = 0, .vector = false},
     .strings = false,
     .posted = ERR_IV_NOT_SET},
    {.what = "width never set before the buffer size",
     .settings = {.mode = ModeCfb, .blockBits = 0, .bufferSize = 0},
     .strings = false,
     .posted = ERR_BAD_BLOCK_SIZE},
    {.what = "buffer size 0", .settings = {.bufferSize = 0}, .posted = ERR_NO_BUFFER},

    // Strings: buffer size, source length, source, destination, key, vector, width, memory.
    {.what = "buffer size 0 before a null source",
     .settings = {.bufferSize = 0, .key = false},
     .source = false,
     .buffers = false,
     .posted = ERR_NO_BUFFER},
    {.what = "empty source with buffer size 0",
     .settings = {.bufferSize = 0},
     .sourceLength = 0,
     .buffers = false,
     .posted = ERR_NO_BUFFER},
    {.what = "empty source", .sourceLength = 0, .buffers = false, .posted = ERR_SOURCE_TOO_SHORT},
    {.what = "source one byte short",
     .sourceLength = 15,
     .buffers = false,
     .posted = ERR_SOURCE_TOO_SHORT},
    {.what = "null source, which the host reports as empty",
     .settings = {.key = false},
     .source = false,
     .buffers = false,
     .posted = ERR_SOURCE_TOO_SHORT},
    {.what = "null destination before the key",
     .settings = {.key = false},
     .destination = false,
     .buffers = false,
     .posted = ERR_NO_DEST},
    {.what = "no key before the vector",
     .settings = {.key = false, .vector = false},
     .buffers = false,
     .posted = ERR_KEY_NOT_SET},
    {.what = "no vector", .settings = {.vector = false}, .posted = ERR_IV_NOT_SET},
    {.what = "no vector before the width",
     .settings = {.mode = ModeOfb, .blockBits = 0, .vector = false},
     .posted = ERR_IV_NOT_SET},
    {.what = "CFB width never set",
     .settings = {.mode = ModeCfb, .blockBits = 0},
     .posted = ERR_BAD_BLOCK_SIZE},
    {.what = "OFB width never set",
     .settings = {.mode = ModeOfb, .blockBits = 0},
     .posted = ERR_BAD_BLOCK_SIZE},
    {.what = "width before the work buffer",
     .settings = {.mode = ModeCfb, .blockBits = 0},
     .fault = KernelFault::WorkBufferLock,
     .buffers = false,
     .posted = ERR_BAD_BLOCK_SIZE},
    {.what = "a refused work buffer leaves no size",
     .fault = KernelFault::NoWorkBuffer,
     .posted = ERR_NO_BUFFER},
    {.what = "work buffer cannot be locked",
     .fault = KernelFault::WorkBufferLock,
     .buffers = false,
     .posted = ERR_NO_MEMORY},
    {.what = "no block for a string longer than the work buffer",
     .sourceLength = 40,
     .fault = KernelFault::OutputBlock,
     .buffers = false,
     .posted = ERR_NO_MEMORY},
    {.what = "that block cannot be locked",
     .sourceLength = 40,
     .fault = KernelFault::OutputBlockLock,
     .buffers = false,
     .posted = ERR_NO_MEMORY},
};

TEST_F(ExportedTransforms, EachFailureIsPostedOrReturnedAndLeavesEverythingAsItWas) {
    for (const FailureCase& failure : FailureCases) {
        for (const Call call : EveryCall) {
            // Picks the flag that belongs to this kind of call, and skips the row if it is not
            // meant for it.
            if (isStringCall(call) ? !failure.strings : !failure.buffers) {
                continue;
            }
            SCOPED_TRACE(std::string(callName(call)) + ": " + failure.what);
            // A fresh instance in slot 0 for every case.
            releaseContext(handle());
            // The new instance must land in the slot just released, because handle() and record()
            // are used for it all through the test.
            ASSERT_EQ(allocateContext(owner()), handle());
            configure(failure.settings);
            if (failure.fault == KernelFault::NoWorkBuffer) {
                // This failure happens before the call under test: the instance already has its 16
                // bytes, and the refused change to 24 takes the usable size away.
                standin::failGlobalAllocation(1);
                ASSERT_EQ(setBufferSize(handle(), 24), ERR_NO_MEMORY);
            }
            // A chain that the call must not move.
            MVRESET(handle());
            // Copied after the reset, so the comparison at the end sees only what the call did to
            // the chain.
            const Block chainBefore = record().chain;
            // The owner control stays the same for every case and its count keeps growing, so each
            // case checks the difference and not the total.
            const std::size_t faultsBefore = faults();
            // Counted after the set-up, so the instance's work buffer is included. A block the
            // call takes for its output must be freed again even when a later step fails.
            const std::size_t blocksBefore = standin::liveGlobalBlocks();

            const std::int16_t callHandle = failure.handle.value_or(handle());
            std::int16_t result = 0;
            if (isStringCall(call)) {
                const HLSTR source =
                    failure.source
                        ? standin::createBasicString(patternBytes(failure.sourceLength, 1))
                        : HLSTR{0};
                // Five bytes with another pattern than the source, so a failed call that resized
                // the destination or wrote to it would be noticed.
                const Bytes destinationBefore = patternBytes(5, 2);
                const HLSTR destination =
                    failure.destination ? standin::createBasicString(destinationBefore) : HLSTR{0};
                // Armed only now that both strings exist, so that creating them cannot use up the
                // failure meant for the call.
                switch (failure.fault) {
                    case KernelFault::WorkBufferLock:
                        // The work buffer is the first block a string call locks, so failing the
                        // first lock hits it.
                        standin::failGlobalLock(1);
                        break;
                    case KernelFault::OutputBlock:
                        // The work buffer was allocated with the settings, so the first allocation
                        // during the call is the extra block, needed because 40 bytes do not fit
                        // into 16.
                        standin::failGlobalAllocation(1);
                        break;
                    case KernelFault::OutputBlockLock:
                        // The second lock is that of the extra block. The work buffer is locked by
                        // then and must be unlocked on the way out, which is checked below.
                        standin::failGlobalLock(2);
                        break;
                    default:
                        break;
                }
                result = callString(call, callHandle, source, destination);
                // Disarmed whether or not it struck. In the row where the width is refused before
                // the work buffer is locked, the failure is never used and would otherwise hit a
                // later case.
                standin::failGlobalAllocation(0);
                standin::failGlobalLock(0);
                if (destination != 0) {
                    EXPECT_EQ(standin::basicStringBytes(destination), destinationBefore);
                    standin::destroyBasicString(destination);
                }
                if (source != 0) {
                    standin::destroyBasicString(source);
                }
                // Rows without a buffer size have no block to ask about. For the others the lock
                // count must be back at zero, however far the call got.
                if (record().bufferHandle != 0) {
                    EXPECT_EQ(standin::globalLockCount(record().bufferHandle), 0)
                        << "work buffer left locked";
                }
            } else {
                // Both buffers hold 64 bytes while the configured size is 16 at most, so the
                // comparison also covers memory behind the part a call may use.
                const Bytes source = patternBytes(64, 1);
                Bytes destination = patternBytes(64, 2);
                const Bytes destinationBefore = destination;
                result = callBuffer(call, callHandle, failure.source ? source.data() : nullptr,
                                    failure.destination ? destination.data() : nullptr);
                EXPECT_EQ(destination, destinationBefore);
            }

            EXPECT_EQ(result, failure.result);
            EXPECT_EQ(record().chain, chainBefore);
            EXPECT_EQ(standin::liveGlobalBlocks(), blocksBefore);
            // These are the bad handles: nobody owns them, so the control of this fixture must
            // keep its marker value and raise no Fault.
            if (failure.posted == 0) {
                EXPECT_EQ(status(), UntouchedStatus);
                EXPECT_EQ(faults(), faultsBefore);
            } else {
                EXPECT_EQ(status(), failure.posted);
                EXPECT_EQ(faults(), faultsBefore + 1);
                // Status is stored before Fault is raised: the handler finds the new code.
                ASSERT_FALSE(statusAtFault().empty());
                EXPECT_EQ(statusAtFault().back(), failure.posted);
                // Puts the marker back by hand, since the control outlives the case and a later
                // row with a bad handle expects to find it.
                controlData(owner())->Status = UntouchedStatus;
            }
        }
    }
}

// ---- Output ----------------------------------------------------------------------------------

struct OutputCase {
    const char* what;
    std::int16_t mode;
    std::int16_t blockBits;
    // Need not be a whole number of units, and may be smaller than the length but never larger,
    // since a shorter source would be refused.
    std::int16_t bufferSize;
    std::size_t length;  // of the string; a buffer holds as many bytes
};

// The rows cover a remainder inside the buffer size, a string longer than the buffer, both
// together, and a buffer smaller than one unit. With CFB-64 and 5 bytes the remainder is all 5, so
// the call succeeds and transforms nothing.
const OutputCase OutputCases[] = {
    {"ECB, 20-byte string, buffer 20: 16 encrypted, 4 unchanged", ModeEcb, 64, 20, 20},
    {"ECB, 40-byte string, buffer 16: 16 encrypted, 24 unchanged", ModeEcb, 64, 16, 40},
    {"CFB-24, buffer 10: 9 transformed, the tenth unchanged", ModeCfb, 24, 10, 10},
    {"CBC, 30-byte string, buffer 24", ModeCbc, 64, 24, 30},
    {"OFB-40, 50-byte string, buffer 23: 20 transformed", ModeOfb, 40, 23, 50},
    {"CFB-64, buffer 5: nothing transformed", ModeCfb, 64, 5, 9},
    {"ECB, buffer 7: nothing transformed", ModeEcb, 64, 7, 7},
};

TEST_F(ExportedTransforms, StringsTransformTheBufferSizeAndCopyTheRest) {
    for (const OutputCase& output : OutputCases) {
        SCOPED_TRACE(output.what);
        // A new instance for each row, so neither the chain nor a setting of the previous row
        // reaches this one.
        releaseContext(handle());
        ASSERT_EQ(allocateContext(owner()), handle());
        configure({output.mode, output.blockBits, output.bufferSize});
        Bytes plain = patternBytes(output.length, 3);
        // Zeros near the start and at the very end: code that treated the string as
        // zero-terminated text would cut it short or lose its last byte.
        plain[1] = 0;  // a string carries zero bytes like any other
        plain.back() = 0;
        const Bytes expected = expectedStringOutput(
            output.mode, output.blockBits, static_cast<std::size_t>(output.bufferSize), plain);

        // Every block given back during the call was wiped first.
        std::size_t unwiped = 0;
        // The callback holds a reference to a local of this loop body, and it is removed right
        // after the call, before that local goes away.
        standin::watchGlobalFree([&unwiped](HGLOBAL, std::span<const std::uint8_t> bytes) {
            // Counts the bytes that are not zero at the moment a block is freed, so plain text or
            // cipher text left in it would show.
            unwiped += std::count_if(bytes.begin(), bytes.end(),
                                     [](std::uint8_t byte) { return byte != 0; });
        });
        const HLSTR string = standin::createBasicString(plain);
        // Longer than any string in the table, the longest being 50 bytes, so the call has to
        // shorten it to the source's length.
        HLSTR destination = standin::createBasicString(patternBytes(64, 4));
        EXPECT_EQ(MVENCRYPTSTRING(handle(), string, destination), StatusOk);
        standin::watchGlobalFree({});
        EXPECT_EQ(unwiped, 0u);
        EXPECT_EQ(standin::basicStringBytes(destination), expected)
            << "the destination takes the source's length";
        EXPECT_EQ(standin::basicStringBytes(string), plain) << "the source is only read";
        EXPECT_EQ(standin::globalLockCount(record().bufferHandle), 0);

        // Back again, with the string as its own source and destination.
        ASSERT_EQ(MVRESET(handle()), StatusOk);
        // With source and destination the same string, the call must not lose source bytes while
        // it replaces the destination. The untransformed rest has to survive this round as well.
        EXPECT_EQ(MVDECRYPTSTRING(handle(), destination, destination), StatusOk);
        EXPECT_EQ(standin::basicStringBytes(destination), plain);
        // A successful call does not write Status at all: the marker is still there, not a zero.
        EXPECT_EQ(status(), UntouchedStatus);
        EXPECT_EQ(faults(), 0u);
        standin::destroyBasicString(string);
        standin::destroyBasicString(destination);
    }
}

TEST_F(ExportedTransforms, BuffersLeaveTheBytesAfterTheLastWholeUnit) {
    for (const OutputCase& output : OutputCases) {
        SCOPED_TRACE(output.what);
        releaseContext(handle());
        ASSERT_EQ(allocateContext(owner()), handle());
        configure({output.mode, output.blockBits, output.bufferSize});
        const Bytes plain = patternBytes(output.length, 5);
        const auto bufferSize = static_cast<std::size_t>(output.bufferSize);
        const std::size_t transformed =
            bufferSize - bufferSize % unitOf(output.mode, output.blockBits);
        Bytes expected = opensslTransform(output.mode, output.blockBits, true,
                                          Bytes(plain.begin(), plain.begin() + transformed));
        // The filler and not the plain text: a buffer call leaves the rest of the destination
        // alone, whereas a string call copies the rest of the source. With 30 bytes and a size of
        // 24, the last 6 stay 0xAA.
        expected.resize(output.length, 0xAA);

        Bytes destination(output.length, 0xAA);
        EXPECT_EQ(
            MVENCRYPTBUFFER(handle(), const_cast<std::uint8_t*>(plain.data()), destination.data()),
            StatusOk);
        EXPECT_EQ(destination, expected);
        EXPECT_EQ(status(), UntouchedStatus);
        EXPECT_EQ(faults(), 0u);
    }
}

// ---- Chaining --------------------------------------------------------------------------------

struct ChainCase {
    const char* what;
    std::int16_t mode;
    std::int16_t blockBits;
    // A remainder would stay untransformed between two pieces, and the joined result could not
    // equal one run over all of them.
    std::int16_t bufferSize;  // a multiple of the unit
};

// The sizes hold several units where the width is small: 5 for CFB-8, 4 for CFB-40 and 6 for
// OFB-16. OFB-64 carries the chain over after a single unit.
const ChainCase ChainCases[] = {
    {"ECB", ModeEcb, 64, 16},    {"CBC", ModeCbc, 64, 16},    {"CFB-8", ModeCfb, 8, 5},
    {"CFB-40", ModeCfb, 40, 20}, {"CFB-64", ModeCfb, 64, 24}, {"OFB-16", ModeOfb, 16, 12},
    {"OFB-64", ModeOfb, 64, 8},
};

// Three pieces in one chain: a buffer, a string, and a buffer transformed in place, both ways.
TEST_F(ExportedTransforms, CallsOfEitherKindFormOneChainUntilReset) {
    for (const ChainCase& chain : ChainCases) {
        SCOPED_TRACE(chain.what);
        releaseContext(handle());
        ASSERT_EQ(allocateContext(owner()), handle());
        configure({chain.mode, chain.blockBits, chain.bufferSize});
        const auto piece = static_cast<std::size_t>(chain.bufferSize);
        const Bytes plain = patternBytes(3 * piece, 6);
        // One OpenSSL run over all three pieces. The three calls can match it only if each one
        // starts where the one before stopped, whichever kind it was.
        const Bytes expected = opensslTransform(chain.mode, chain.blockBits, true, plain);

        Bytes cipher(3 * piece);
        ASSERT_EQ(MVENCRYPTBUFFER(handle(), const_cast<std::uint8_t*>(plain.data()), cipher.data()),
                  StatusOk);
        const HLSTR middle = standin::createBasicString(std::span(plain.data() + piece, piece));
        ASSERT_EQ(MVENCRYPTSTRING(handle(), middle, middle), StatusOk);
        const Bytes middleCipher = standin::basicStringBytes(middle);
        // Checked before the copy, because a longer result would run over the third piece.
        ASSERT_EQ(middleCipher.size(), piece);
        std::copy(middleCipher.begin(), middleCipher.end(), cipher.begin() + piece);
        // The third piece is put into the output as plain text, so that the next call can encrypt
        // it in place.
        std::copy(plain.begin() + 2 * piece, plain.end(), cipher.begin() + 2 * piece);
        ASSERT_EQ(MVENCRYPTBUFFER(handle(), cipher.data() + 2 * piece, cipher.data() + 2 * piece),
                  StatusOk);
        EXPECT_EQ(cipher, expected);

        // Back to the vector; otherwise decryption would begin with the chain left by the third
        // piece.
        ASSERT_EQ(MVRESET(handle()), StatusOk);
        Bytes recovered(3 * piece);
        // The first piece was encrypted into another buffer and is now decrypted in place. For the
        // other two it is the other way round, so each piece is tried both ways.
        std::copy(cipher.begin(), cipher.begin() + piece, recovered.begin());
        ASSERT_EQ(MVDECRYPTBUFFER(handle(), recovered.data(), recovered.data()), StatusOk);
        // Made from the saved cipher bytes as a string of its own, so source and destination
        // differ this time.
        const HLSTR middleBack = standin::createBasicString(middleCipher);
        const HLSTR middlePlain = standin::createBasicString(std::string_view(""));
        ASSERT_EQ(MVDECRYPTSTRING(handle(), middleBack, middlePlain), StatusOk);
        const Bytes middleRecovered = standin::basicStringBytes(middlePlain);
        std::copy(middleRecovered.begin(), middleRecovered.end(), recovered.begin() + piece);
        ASSERT_EQ(
            MVDECRYPTBUFFER(handle(), cipher.data() + 2 * piece, recovered.data() + 2 * piece),
            StatusOk);
        EXPECT_EQ(recovered, plain);
        EXPECT_EQ(status(), UntouchedStatus);
        EXPECT_EQ(faults(), 0u);
        for (const HLSTR string : {middle, middleBack, middlePlain}) {
            standin::destroyBasicString(string);
        }
    }
}

// ---- Feedback width --------------------------------------------------------------------------

TEST_F(ExportedTransforms, AWidthSetAfterARefusalIsUsed) {
    // The 0 means the width is never set, so the instance keeps the state it was created with.
    configure({.mode = ModeCfb, .blockBits = 0, .bufferSize = 8});
    const Bytes plain = patternBytes(8, 7);
    Bytes cipher(8, 0);
    EXPECT_EQ(MVENCRYPTBUFFER(handle(), const_cast<std::uint8_t*>(plain.data()), cipher.data()),
              -1);
    EXPECT_EQ(status(), ERR_BAD_BLOCK_SIZE);
    // A width of 16 bits is a unit of 2 bytes, so the 8-byte buffer holds four whole units and
    // nothing is left over.
    ASSERT_EQ(setBlockSize(handle(), 16), StatusOk);
    EXPECT_EQ(MVENCRYPTBUFFER(handle(), const_cast<std::uint8_t*>(plain.data()), cipher.data()),
              StatusOk);
    EXPECT_EQ(cipher, opensslTransform(ModeCfb, 16, true, plain)) << "the refusal moved no chain";
    // The refusal raised the only Fault; the successful call added none.
    EXPECT_EQ(faults(), 1u);
}

TEST_F(ExportedTransforms, FeedbackWidthsOutsideTheStepsAreRefused) {
    configure({.mode = ModeOfb, .blockBits = 8, .bufferSize = 16});
    // A valid width is a multiple of 8 from 8 to 64. The values are a negative multiple, one below
    // the first step, one between two steps, one just under the top and a multiple beyond it.
    for (const std::int16_t bits : std::initializer_list<std::int16_t>{-8, 4, 12, 63, 72}) {
        SCOPED_TRACE(bits);
        record().blockBits = bits;  // setBlockSize never stores these: the record is written
        Bytes data = patternBytes(16, 8);
        const Bytes before = data;
        EXPECT_EQ(MVENCRYPTBUFFER(handle(), data.data(), data.data()), -1);
        // The call works in place, so a single unit transformed before the refusal would change
        // the data.
        EXPECT_EQ(data, before);
        EXPECT_EQ(status(), ERR_BAD_BLOCK_SIZE);
    }
}

// A new instance has no width; ECB and CBC never need one.
TEST_F(ExportedTransforms, BlockModesRunWithoutAWidth) {
    for (const std::int16_t mode : {ModeEcb, ModeCbc}) {
        SCOPED_TRACE(mode);
        releaseContext(handle());
        ASSERT_EQ(allocateContext(owner()), handle());
        configure({.mode = mode, .blockBits = 0, .bufferSize = 16});
        // Makes sure the width really is unset, so the success below cannot come from one left by
        // an earlier configuration.
        ASSERT_EQ(record().blockBits, 0);
        const Bytes plain = patternBytes(16, 9);
        Bytes cipher(16, 0);
        EXPECT_EQ(MVENCRYPTBUFFER(handle(), const_cast<std::uint8_t*>(plain.data()), cipher.data()),
                  StatusOk);
        // OpenSSL is told 64 bits although the instance has 0: in these two modes the unit is one
        // 8-byte block and the width plays no part.
        EXPECT_EQ(cipher, opensslTransform(mode, 64, true, plain));
    }
    // Read once after both modes, since the control and its count last through the whole test.
    EXPECT_EQ(faults(), 0u);
}

}  // namespace
}  // namespace morvane
