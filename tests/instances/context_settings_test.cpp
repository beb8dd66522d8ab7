// The settings of an instance: their checks in order, the fields each writes and no others,
// failures that leave the instance as it was, and MVRESET restarting the chain.
#include "instances/context_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/des_block.hpp"
#include "engine/key_forms.hpp"
#include "engine/modes.hpp"
#include "instances/cipher_slots.hpp"
#include "instances/key_text.hpp"
#include "morvane/mv_functions.h"
#include "record/status_codes.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "standin/kernel.hpp"
#include "standin/loader.hpp"
#include "tests/instances/slot_fixture.hpp"

namespace morvane {
namespace {

// The key and vector of the FIPS 81 examples.
constexpr Block SampleKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr Block SampleIv{0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};
// Each byte is the complement of SampleKey's, so all 64 bits differ while every byte keeps odd
// parity. It also serves as a second vector.
constexpr Block OtherKey{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Every field, one by one, so a failure names what changed.
void expectSameRecord(const CipherContext& expected, const CipherContext& actual) {
    // A field added to CipherContext needs a line here, or a setting that overwrites it by mistake
    // goes unnoticed. The buffer is compared by handle only, so its contents need checks of their
    // own.
    EXPECT_EQ(actual.iv, expected.iv);
    EXPECT_EQ(actual.chain, expected.chain);
    EXPECT_EQ(actual.key, expected.key);
    EXPECT_EQ(actual.schedule, expected.schedule);
    EXPECT_EQ(actual.encrypting, expected.encrypting);
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_EQ(actual.blockBits, expected.blockBits);
    EXPECT_EQ(actual.bufferSize, expected.bufferSize);
    EXPECT_EQ(actual.keySet, expected.keySet);
    EXPECT_EQ(actual.ivSet, expected.ivSet);
    EXPECT_EQ(actual.slot, expected.slot);
    EXPECT_EQ(actual.owner, expected.owner);
    EXPECT_EQ(actual.selfHandle, expected.selfHandle);
    EXPECT_EQ(actual.bufferHandle, expected.bufferHandle);
}

// One live instance in slot 0, with a key, a vector, CFB-8 and a 24-byte work buffer, so that
// a setting that writes a field it should not shows in the record.
class SettingsTest : public test_support::SlotTableTest {
  protected:
    void SetUp() override {
        SlotTableTest::SetUp();
        handle_ = allocateContext(0x1234);
        // The tests count on slot 0 being the one taken: they use 1 and 19 as handles of free
        // slots.
        ASSERT_EQ(handle_, 0);
    }
    // The mode goes first because a width of 8 is refused in ECB and CBC. SetUp does not call
    // this, so tests of first use and of a bare instance start with neither key nor vector.
    void configure() {
        ASSERT_EQ(setMode(handle_, ModeCfb), StatusOk);
        ASSERT_EQ(setBlockSize(handle_, 8), StatusOk);
        ASSERT_EQ(setBufferSize(handle_, 24), StatusOk);
        ASSERT_EQ(setInitVector(handle_, SampleIv.data()), StatusOk);
        ASSERT_EQ(loadKey(handle_, SampleKey.data(), 0), StatusOk);
    }
    std::int16_t handle() const { return handle_; }
    // Gives the live record, looked up on each call. A test that wants to compare before and after
    // has to copy it, and the handle must be in use, since the result is dereferenced unchecked.
    CipherContext& record() { return *contextOf(handle_); }

  private:
    std::int16_t handle_ = NoHandle;
};

TEST_F(SettingsTest, BadAndFreeHandlesAreRefusedAndTouchNothing) {
    configure();
    const CipherContext before = record();
    const std::size_t liveBefore = standin::liveGlobalBlocks();
    // Apart from the handle, the arguments are ones a live instance accepts, so only the handle
    // can be the reason for refusal. The second loadKey is the exception: it breaks all three
    // rules at once to show which is checked first.
    const std::function<std::int16_t(std::int16_t)> operations[] = {
        [](std::int16_t bad) { return setMode(bad, ModeEcb); },
        [](std::int16_t bad) { return setBlockSize(bad, 64); },
        [](std::int16_t bad) { return setBufferSize(bad, 8); },
        [](std::int16_t bad) { return setInitVector(bad, SampleIv.data()); },
        [](std::int16_t bad) { return loadKey(bad, SampleKey.data(), 0); },
        [](std::int16_t bad) { return loadKey(bad, nullptr, 2); },  // 114 before 106 and 102
        [](std::int16_t bad) { return MVRESET(bad); },
    };
    // Slot 1 lies in range but is free: it reaches no record and is refused the same way.
    for (const std::int16_t bad : {std::int16_t{-1}, std::int16_t{20}, std::int16_t{-32768},
                                   std::int16_t{32767}, std::int16_t{1}, std::int16_t{19}}) {
        for (const auto& operation : operations) {
            EXPECT_EQ(operation(bad), ERR_BAD_HANDLE) << "handle " << bad;
        }
        EXPECT_EQ(CipherSlots[1], nullptr);
    }
    expectSameRecord(before, record());
    // setBufferSize must look at the handle before it allocates, or a refused call would leave a
    // block behind.
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore);
}

TEST_F(SettingsTest, ModeIsStoredUncheckedAndAloneAndKeepsTheWidth) {
    configure();
    // The pattern used throughout: copy the record, change in the copy just what the call may
    // write, then compare every field.
    CipherContext expected = record();
    expected.mode = 7;
    EXPECT_EQ(setMode(handle(), 7), StatusOk);
    expectSameRecord(expected, record());

    // CFB-8 switched to OFB keeps its width of 8.
    ASSERT_EQ(setMode(handle(), ModeCfb), StatusOk);
    // The width is set again here because the mode was 7 in between; it has to be 8 under CFB
    // before the switch to OFB can show that it survives.
    ASSERT_EQ(setBlockSize(handle(), 8), StatusOk);
    ASSERT_EQ(setMode(handle(), ModeOfb), StatusOk);
    EXPECT_EQ(record().blockBits, 8);
}

TEST_F(SettingsTest, BlockSizeAcceptedByModeAndRefusalLeaves64) {
    struct Case {
        std::int16_t mode;
        std::int16_t bits;
        std::int16_t status;
        std::int16_t stored;
    };
    // CFB and OFB take multiples of 8 from 8 to 64; every other mode value, known or not, takes 64
    // alone.
    const Case cases[] = {
        {ModeCfb, 8, StatusOk, 8},
        {ModeCfb, 16, StatusOk, 16},
        {ModeCfb, 64, StatusOk, 64},
        {ModeOfb, 40, StatusOk, 40},
        {ModeCfb, 12, ERR_BAD_BLOCK_SIZE, 64},
        {ModeCfb, 0, ERR_BAD_BLOCK_SIZE, 64},
        {ModeOfb, -8, ERR_BAD_BLOCK_SIZE, 64},
        {ModeOfb, 63, ERR_BAD_BLOCK_SIZE, 64},
        {ModeCfb, 65, ERR_BAD_BLOCK_SIZE, 64},
        {ModeOfb, 72, ERR_BAD_BLOCK_SIZE, 64},
        {ModeOfb, -32768, ERR_BAD_BLOCK_SIZE, 64},
        {ModeEcb, 64, StatusOk, 64},
        {ModeEcb, 8, ERR_BAD_BLOCK_SIZE, 64},
        {ModeCbc, 64, StatusOk, 64},
        {ModeCbc, 0, ERR_BAD_BLOCK_SIZE, 64},
        {7, 64, StatusOk, 64},
        {7, 8, ERR_BAD_BLOCK_SIZE, 64},  // runs as ECB
        {-1, 16, ERR_BAD_BLOCK_SIZE, 64},
    };
    for (const Case& width : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << width.mode << ", " << width.bits << " bits");
        // The order matters: 24 is accepted under CFB but would be refused under ECB or CBC, so it
        // is stored before the row's own mode is set.
        ASSERT_EQ(setMode(handle(), ModeCfb), StatusOk);
        ASSERT_EQ(setBlockSize(handle(), 24), StatusOk);  // a width to lose
        ASSERT_EQ(setMode(handle(), width.mode), StatusOk);
        CipherContext expected = record();
        // A refusal is not without effect: the 24 stored above becomes 64, as in the row with CFB
        // and 12 bits.
        expected.blockBits = width.stored;
        EXPECT_EQ(setBlockSize(handle(), width.bits), width.status);
        expectSameRecord(expected, record());
    }
}

TEST_F(SettingsTest, BufferSizeReplacesTheBufferWithAZeroFilledOne) {
    configure();
    const HGLOBAL oldBuffer = record().bufferHandle;
    // A new buffer is zero-filled, so without this pattern the check for 24 zero bytes would pass
    // even if nothing had been wiped.
    std::memset(GlobalLock(oldBuffer), 'p', 24);
    GlobalUnlock(oldBuffer);
    std::vector<std::uint8_t> freedBuffer;
    // The contents have to be caught at the moment of freeing, since the handle is no use
    // afterwards. If the old buffer is never freed, freedBuffer stays empty and the comparison
    // with 24 zeros fails.
    standin::watchGlobalFree([&](HGLOBAL block, std::span<const std::uint8_t> bytes) {
        if (block == oldBuffer) {
            freedBuffer.assign(bytes.begin(), bytes.end());
        }
    });
    const std::size_t liveBefore = standin::liveGlobalBlocks();

    CipherContext expected = record();
    expected.bufferSize = 16;
    EXPECT_EQ(setBufferSize(handle(), 16), StatusOk);
    // The new handle cannot be known beforehand, so it is taken from the result; the size and
    // contents behind it are checked further down.
    expected.bufferHandle = record().bufferHandle;
    expectSameRecord(expected, record());

    EXPECT_EQ(standin::globalBlockSize(oldBuffer), std::nullopt) << "the old buffer is freed";
    EXPECT_EQ(freedBuffer, std::vector<std::uint8_t>(24, 0)) << "and wiped before that";
    // One block freed and one allocated leave the count where it was.
    EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore);
    ASSERT_EQ(standin::globalBlockSize(record().bufferHandle), 16u);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(record().bufferHandle));
    EXPECT_TRUE(std::all_of(bytes, bytes + 16, [](std::uint8_t byte) { return byte == 0; }));
    GlobalUnlock(record().bufferHandle);
}

TEST_F(SettingsTest, BufferThatCannotBeHadLeavesNoBufferAndNoSize) {
    struct Failure {
        const char* what;
        std::int16_t size;
        unsigned failAllocation;
    };
    const Failure failures[] = {
        {"negative size", -1, 0},
        {"most negative size", -32768, 0},
        {"no memory", 16, 1},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        // Each round needs a buffer of its own to lose, because the previous failure left none.
        // This must come before failGlobalAllocation, or the planned failure would hit this call.
        ASSERT_EQ(setBufferSize(handle(), 24), StatusOk);
        CipherContext expected = record();
        // The old buffer is not kept when the new one cannot be had: a caller that gets
        // ERR_NO_MEMORY has to set a size again before the instance has a buffer.
        expected.bufferHandle = 0;
        expected.bufferSize = 0;
        const std::size_t liveBefore = standin::liveGlobalBlocks();
        standin::failGlobalAllocation(failure.failAllocation);

        EXPECT_EQ(setBufferSize(handle(), failure.size), ERR_NO_MEMORY);
        expectSameRecord(expected, record());
        EXPECT_EQ(standin::liveGlobalBlocks(), liveBefore - 1) << "the old buffer is gone";
    }
}

// Zero is a valid size and differs from a failure by its handle. A bufferSize of 0 alone therefore
// does not say whether there is a buffer.
TEST_F(SettingsTest, ZeroByteBufferIsABlockOfNoBytes) {
    ASSERT_EQ(setBufferSize(handle(), 24), StatusOk);
    EXPECT_EQ(setBufferSize(handle(), 0), StatusOk);
    EXPECT_EQ(record().bufferSize, 0);
    EXPECT_NE(record().bufferHandle, 0);
    EXPECT_EQ(standin::globalBlockSize(record().bufferHandle), 0u);
}

TEST_F(SettingsTest, VectorSetsVectorAndChainAndNothingElse) {
    configure();
    // With chain and vector different, the refused call below shows that it resets neither, and
    // the accepted one that it writes both.
    record().chain.fill(0xEE);  // as a transform would have moved it on
    CipherContext expected = record();
    EXPECT_EQ(setInitVector(handle(), nullptr), ERR_NO_IV);
    expectSameRecord(expected, record());

    expected.iv = OtherKey;
    expected.chain = OtherKey;
    EXPECT_EQ(setInitVector(handle(), OtherKey.data()), StatusOk);
    expectSameRecord(expected, record());
}

TEST_F(SettingsTest, FirstVectorSetsTheFlag) {
    // Checked on an instance that was not configured: after configure the flag is already 1, and a
    // call that forgot to set it would go unseen.
    EXPECT_EQ(record().ivSet, 0);
    ASSERT_EQ(setInitVector(handle(), SampleIv.data()), StatusOk);
    EXPECT_EQ(record().ivSet, 1);
    EXPECT_EQ(record().iv, SampleIv);
    EXPECT_EQ(record().chain, SampleIv);
}

TEST_F(SettingsTest, KeyChecksRunInOrderAndARefusedKeyLeavesTheOldOne) {
    configure();
    Block evenByte = OtherKey;
    // Makes every byte odd first, so that the flip below leaves exactly one even byte: 0x54 with
    // three bits set becomes 0x55 with four. Its place near the end shows that the check does not
    // stop at the first bytes.
    setOddParity(evenByte);
    evenByte[5] ^= 0x01;
    struct Case {
        const char* what;
        const std::uint8_t* key;
        std::int16_t parityCheck;
        std::int16_t status;
    };
    // The order is flag, then missing key, then parity. The first row breaks two rules and must
    // report the flag; the fourth shows that a missing key is refused even when parity is not
    // checked.
    const Case cases[] = {
        {"bad flag before no key", nullptr, 2, ERR_BAD_PARITY_FLAG},
        {"negative flag", SampleKey.data(), -1, ERR_BAD_PARITY_FLAG},
        {"no key", nullptr, 1, ERR_NO_KEY},
        {"no key, no check", nullptr, 0, ERR_NO_KEY},
        {"one byte of even parity", evenByte.data(), 1, ERR_KEY_PARITY},
    };
    // One copy serves all rows, because no refusal may change the record, neither the key nor the
    // schedule built from it.
    const CipherContext before = record();
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.what);
        EXPECT_EQ(loadKey(handle(), refused.key, refused.parityCheck), refused.status);
        expectSameRecord(before, record());
    }
}

TEST_F(SettingsTest, KeyIsStoredAsGivenAndTheChainCarriesOn) {
    configure();
    record().chain.fill(0xEE);
    Block evenParityKey = OtherKey;
    evenParityKey[0] = 0x03;  // two bits set: even parity
    ASSERT_FALSE(hasOddParity(evenParityKey));
    CipherContext expected = record();
    EXPECT_EQ(loadKey(handle(), evenParityKey.data(), 0), StatusOk);
    EXPECT_EQ(record().key, evenParityKey) << "parity bits as the caller gave them";
    expected.key = evenParityKey;
    // Taken from the result, so this comparison says nothing about the schedule itself; it shows
    // that the chain, vector and other settings stayed.
    expected.schedule = record().schedule;
    expectSameRecord(expected, record());

    // The parity bits do not enter the schedule.
    Block withParity = evenParityKey;
    // Changes only the lowest bit of an even byte, so 0x03 becomes 0x02. The DES key schedule
    // leaves that bit out, which is why two different stored keys must give one schedule.
    setOddParity(withParity);
    ASSERT_EQ(loadKey(handle(), withParity.data(), 1), StatusOk);
    EXPECT_EQ(record().schedule, expected.schedule);
    EXPECT_EQ(record().key, withParity);
}

TEST_F(SettingsTest, FirstKeySetsTheFlag) {
    EXPECT_EQ(record().keySet, 0);
    // Runs with the parity check on, which SampleKey passes as it stands.
    ASSERT_EQ(loadKey(handle(), SampleKey.data(), 1), StatusOk);
    EXPECT_EQ(record().keySet, 1);
}

TEST_F(SettingsTest, ResetOnABareInstanceChangesNothing) {
    record().chain.fill(0x42);  // no vector set: the chain is not the reset's to touch
    const CipherContext before = record();
    // Having nothing to reset is no error: without key and vector the call still answers StatusOk.
    EXPECT_EQ(MVRESET(handle()), StatusOk);
    expectSameRecord(before, record());
}

TEST_F(SettingsTest, ResetRebuildsTheScheduleOfTheStoredKey) {
    configure();
    const auto schedule = record().schedule;
    // Spoils the schedule behind the library's back while the key stays, so the right subkeys can
    // only return if the reset derives them from the stored key.
    for (Block& subkey : record().schedule) {
        subkey.fill(0);
    }
    EXPECT_EQ(MVRESET(handle()), StatusOk);
    EXPECT_EQ(record().schedule, schedule);
}

// Reset builds the schedule again only when it would change: the forms made of the key stay
// while key and schedule are the pair last built, and go when either was overwritten since.
TEST_F(SettingsTest, ResetKeepsTheKeyFormsOnlyWhileTheScheduleIsTheKeys) {
    const Block otherKey{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    struct Case {
        const char* name;
        std::function<void(CipherContext&)> overwrite;
        bool formsKept;
    };
    const Case cases[] = {
        {"nothing", [](CipherContext&) {}, true},
        {"one subkey byte", [](CipherContext& context) { context.schedule[9][3] ^= 1; }, false},
        {"the key", [&](CipherContext& context) { context.key = otherKey; }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Loads the key again each round, since the round before may have left a spoiled schedule
        // or another key in the record.
        configure();
        std::vector<std::uint8_t> buffer(24, 0x5A);
        // Works in place on 24 bytes, the buffer size set by configure. The forms must exist
        // before the overwrite, or a false answer at the end would prove nothing.
        transformBuffer(record(), buffer.data(), buffer.data());
        ASSERT_TRUE(keyFormsHeld(record().slot));
        test.overwrite(record());
        CipherContext expected = record();
        expected.slot = NoHandle;  // built in a record of its own, leaving the slot's forms be
        // Built from the key as it stands after the overwrite: SampleKey when a subkey byte was
        // changed, the other key when the key was replaced.
        buildKeySchedule(expected, expected.key);
        EXPECT_EQ(MVRESET(handle()), StatusOk);
        EXPECT_EQ(record().schedule, expected.schedule);
        EXPECT_EQ(keyFormsHeld(record().slot), test.formsKept);
    }
}

// Encrypts `plaintext` (bufferSize bytes) with the instance, as an exported transform does.
std::vector<std::uint8_t> encrypt(std::int16_t handle, const std::vector<std::uint8_t>& plaintext) {
    std::vector<std::uint8_t> ciphertext(plaintext.size());
    // transformBuffer takes no direction argument, so the record has to say it before the call.
    // The call also moves the chain on, so in a chaining mode the same plaintext gives other bytes
    // next time.
    contextOf(handle)->encrypting = 1;
    transformBuffer(*contextOf(handle), plaintext.data(), ciphertext.data());
    return ciphertext;
}

TEST_F(SettingsTest, ResetMakesTheSamePlaintextGiveTheSameCiphertextAgain) {
    configure();
    const std::vector<std::uint8_t> plaintext{'N', 'o', 'w', ' ', 'i', 's', ' ', 't',
                                              'h', 'e', ' ', 't', 'i', 'm', 'e', ' ',
                                              'f', 'o', 'r', ' ', 'a', 'l', 'l', ' '};
    struct Case {
        std::int16_t mode;
        std::int16_t bits;
    };
    // ECB is left out because it has no chain: its first and second results would be equal and the
    // check that they differ would fail. A width of 40 bits is 5 bytes, which does not divide the
    // 24 evenly.
    for (const Case chained : {Case{ModeCbc, 64}, Case{ModeCfb, 8}, Case{ModeCfb, 64},
                               Case{ModeOfb, 8}, Case{ModeOfb, 40}}) {
        SCOPED_TRACE(testing::Message() << "mode " << chained.mode << ", " << chained.bits);
        ASSERT_EQ(setMode(handle(), chained.mode), StatusOk);
        ASSERT_EQ(setBlockSize(handle(), chained.bits), StatusOk);
        // Starts the chain afresh for each row; otherwise it would go on from where the row before
        // left it.
        ASSERT_EQ(setInitVector(handle(), SampleIv.data()), StatusOk);
        const auto first = encrypt(handle(), plaintext);
        const auto second = encrypt(handle(), plaintext);
        ASSERT_NE(first, second) << "the chain moved on";
        // The result is dropped; the call only moves the chain further, so that the reset has to
        // go back to the vector and not just one step.
        encrypt(handle(), plaintext);
        EXPECT_EQ(MVRESET(handle()), StatusOk);
        EXPECT_EQ(record().chain, SampleIv);
        EXPECT_EQ(encrypt(handle(), plaintext), first);
    }
}

TEST_F(SettingsTest, NewKeyContinuesTheChain) {
    configure();
    ASSERT_EQ(setMode(handle(), ModeCbc), StatusOk);
    ASSERT_EQ(setBlockSize(handle(), 64), StatusOk);
    // One block per call, so that the whole ciphertext of the first call is what CBC carries into
    // the next.
    ASSERT_EQ(setBufferSize(handle(), 8), StatusOk);
    const std::vector<std::uint8_t> firstBlock{'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
    const std::vector<std::uint8_t> secondBlock{'h', 'e', ' ', 't', 'i', 'm', 'e', ' '};
    const auto firstCipher = encrypt(handle(), firstBlock);
    ASSERT_EQ(loadKey(handle(), OtherKey.data(), 0), StatusOk);
    // In CBC the chain after a block is that block's ciphertext. Finding it here after loadKey
    // shows that the new key did not send the chain back to the vector.
    EXPECT_EQ(std::vector<std::uint8_t>(record().chain.begin(), record().chain.end()), firstCipher);
    const auto secondCipher = encrypt(handle(), secondBlock);

    // A second instance with the new key, started from the first cipher block, agrees.
    const std::int16_t witness = allocateContext(0x5678);
    ASSERT_EQ(setMode(witness, ModeCbc), StatusOk);
    ASSERT_EQ(setBufferSize(witness, 8), StatusOk);
    ASSERT_EQ(loadKey(witness, OtherKey.data(), 0), StatusOk);
    // Puts the first cipher block into the chain as well as the vector, which gives the witness
    // the state the first instance reached by encrypting.
    ASSERT_EQ(setInitVector(witness, firstCipher.data()), StatusOk);
    EXPECT_EQ(encrypt(witness, secondBlock), secondCipher);
}

TEST(ExportedReset, IsExportedUnderItsNameAndRefusesBadHandles) {
    // Runs without the slot fixture and calls through the address found by name, so it is the
    // loaded library that answers. LoadLibrary reports failure as a value below 32, hence the
    // bound.
    const HINSTANCE library = LoadLibrary(MORVANE_LIBRARY_PATH);
    ASSERT_GE(library, 32);
    using ResetFunction = std::int16_t (*)(std::int16_t);
    const auto reset = reinterpret_cast<ResetFunction>(GetProcAddress(library, "MVRESET"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset(-1), ERR_BAD_HANDLE);
    EXPECT_EQ(reset(20), ERR_BAD_HANDLE);
    EXPECT_EQ(reset(0), ERR_BAD_HANDLE);  // no control has taken an instance
    FreeLibrary(library);
}

}  // namespace
}  // namespace morvane
