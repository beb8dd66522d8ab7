// The MV functions of morvane.vbx as a Visual Basic program uses them: it loads the library,
// creates Tarnwell controls at run time, sets their properties, passes their Handle to the
// functions it declared (here found with GetProcAddress), and reads Status and counts Fault.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/mv_functions.h"
#include "standin/hooks/kernel_control.hpp"
#include "standin/loader.hpp"
#include "tests/control/control_host_fixture.hpp"
#include "tests/support/des_reference.hpp"
#include "tests/support/test_data.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using morvane::test_support::patternBytes;

// Sixteen hexadecimal digits that spell the same eight bytes as KeyBytes. The control is given the
// text and OpenSSL the bytes, so the two must change together, and likewise VectorText and
// VectorBytes.
constexpr char KeyText[] = "0123456789ABCDEF";
constexpr char VectorText[] = "1234567890abcdef";
constexpr std::uint8_t KeyBytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr std::uint8_t VectorBytes[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// OpenSSL in CBC or CFB-k over whole units, from the key and vector above.
Bytes opensslEncrypt(bool cipherFeedback, int feedbackBits, const Bytes& plain) {
    // A new copy of the vector for each call, so every expected result starts from the vector and
    // never from where an earlier call ended.
    std::array<std::uint8_t, 8> chain;
    std::copy(std::begin(VectorBytes), std::end(VectorBytes), chain.begin());
    return morvane::test_support::referenceDes(
        {cipherFeedback ? MV_MODE_CFB : MV_MODE_CBC, feedbackBits},
        std::span<const std::uint8_t, 8>(KeyBytes), chain, true, plain);
}

// The nine functions as a program declares them.
struct MvFunctions {
    using Reset = decltype(&MVRESET);
    using Buffer = decltype(&MVENCRYPTBUFFER);
    using String = decltype(&MVENCRYPTSTRING);
    using KeyString = decltype(&MVWEAKKEYSTR);
    using KeyText = decltype(&MVWEAKKEYCH);

    // The members are filled in the order they are declared, one lookup by exported name each. The
    // encrypting and decrypting functions of a pair share one type, so only the name string tells
    // them apart.
    explicit MvFunctions(HINSTANCE library)
        : reset(find<Reset>(library, "MVRESET")),
          encryptBuffer(find<Buffer>(library, "MVENCRYPTBUFFER")),
          decryptBuffer(find<Buffer>(library, "MVDECRYPTBUFFER")),
          encryptString(find<String>(library, "MVENCRYPTSTRING")),
          decryptString(find<String>(library, "MVDECRYPTSTRING")),
          weakKeyStr(find<KeyString>(library, "MVWEAKKEYSTR")),
          weakKeyCh(find<KeyText>(library, "MVWEAKKEYCH")),
          setKeyStrParity(find<KeyString>(library, "MVSETKEYSTRPARITY")),
          setKeyChParity(find<KeyText>(library, "MVSETKEYCHPARITY")) {}

    // The type comes from the declaration in the header while the address comes from the loaded
    // library, so the tests go through the export table and not through a direct link.
    template <typename Function>
    static Function find(HINSTANCE library, const char* name) {
        const FARPROC address = GetProcAddress(library, name);
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value. A
        // missing export is reported by name and the remaining names are still looked up, but the
        // member stays null and must not be called.
        EXPECT_NE(address, nullptr) << name;
        // The cast checks nothing: the type chosen in the constructor has to match the signature
        // of the function with that name.
        return reinterpret_cast<Function>(address);
    }

    Reset reset;
    Buffer encryptBuffer;
    Buffer decryptBuffer;
    String encryptString;
    String decryptString;
    KeyString weakKeyStr;
    KeyText weakKeyCh;
    KeyString setKeyStrParity;
    KeyText setKeyChParity;
};

// Runs each test inside a control host and checks that it leaves as many live basic strings as it
// found. A test therefore has to destroy every string it creates.
class ExportedFunctions : public ControlHost {
  protected:
    void SetUp() override {
        // The base goes first, so strings it may create while setting up are part of the count
        // taken next.
        ControlHost::SetUp();
        stringsBefore = standin::liveBasicStrings();
    }
    void TearDown() override {
        // The host is taken down before the comparison, so a string that is released only with the
        // program or its controls is not reported as left behind.
        ControlHost::TearDown();
        EXPECT_EQ(standin::liveBasicStrings(), stringsBefore);
    }

    // A run-time program with the library loaded, and the functions it declared.
    standin::VbProgram& startProgram() {
        // The program must be started before the functions are looked up, since the lookup needs
        // the loaded library. A second call replaces the earlier set of functions, which the
        // failure test relies on for each of its rows.
        standin::VbProgram& program = start(HostMode::Run);
        mv = std::make_unique<MvFunctions>(library);
        return program;
    }
    static std::int16_t handleOf(standin::VbProgram& program, HCTL control) {
        // The property is read as a wider number and narrowed to the 16 bits the functions take.
        // The -1 of a control without an instance comes through unchanged.
        return static_cast<std::int16_t>(number(program, control, "Handle"));
    }

    std::unique_ptr<MvFunctions> mv;
    std::size_t stringsBefore = 0;
};

TEST_F(ExportedFunctions, AProgramEncryptsAndDecryptsAStringInCbc) {
    standin::VbProgram& program = startProgram();
    const HCTL control = create(program);
    set(program, control, "DESMode", 1);
    set(program, control, "CipherKey", KeyText);
    set(program, control, "InitVector", VectorText);
    set(program, control, "BufferSize", 24);
    const std::int16_t handle = handleOf(program, control);

    // A short string first: its 117 stays in Status through the successful calls that follow.
    const HLSTR tooShort = standin::createBasicString(patternBytes(23, 1));
    // BufferSize is 24, so a source of 23 bytes is one short and the call fails before it changes
    // anything in the chain.
    ASSERT_EQ(mv->encryptString(handle, tooShort, tooShort), -1);
    standin::destroyBasicString(tooShort);

    // Thirty bytes against a BufferSize of 24: three 8-byte blocks are encrypted and the last six
    // bytes are only copied.
    const Bytes plain = patternBytes(30, 1);
    const HLSTR message = standin::createBasicString(plain);
    ASSERT_EQ(mv->encryptString(handle, message, message), 0);
    Bytes expected = opensslEncrypt(false, 64, Bytes(plain.begin(), plain.begin() + 24));
    expected.insert(expected.end(), plain.begin() + 24, plain.end());
    EXPECT_EQ(standin::basicStringBytes(message), expected);

    // Encryption left the chain at the last cipher block. Without this reset the first decrypted
    // block would be combined with that block instead of the vector and come out wrong.
    ASSERT_EQ(mv->reset(handle), 0);
    ASSERT_EQ(mv->decryptString(handle, message, message), 0);
    EXPECT_EQ(standin::basicStringBytes(message), plain);
    EXPECT_EQ(number(program, control, "Status"), ERR_SOURCE_TOO_SHORT);
    // The single Fault is that of the short string; the three successful calls after it raised
    // none.
    EXPECT_EQ(faults(program, control), 1u);
    standin::destroyBasicString(message);
}

// A program that sizes its buffers from BufferSize: after a refused resize the property shows
// the new, smaller size, so no transform may run over the old one. Under AddressSanitizer the
// old size of 64 overran the 8-byte buffer.
TEST_F(ExportedFunctions, ARefusedBufferSizeLeavesNoSizeToOverrun) {
    standin::VbProgram& program = startProgram();
    const HCTL control = create(program);
    set(program, control, "CipherKey", KeyText);
    set(program, control, "BufferSize", 64);
    const std::int16_t handle = handleOf(program, control);

    // Armed directly before the resize, so the allocation that fails is the one for the new size
    // and not one made while the control was created or given its first 64 bytes.
    standin::failGlobalAllocation(1);
    set(program, control, "BufferSize", 8);
    EXPECT_EQ(number(program, control, "BufferSize"), 8);
    EXPECT_EQ(number(program, control, "Status"), ERR_NO_MEMORY);

    // Exactly as many bytes as the property reports, with no room to spare: a run over the earlier
    // 64 would go 56 bytes past the end.
    const auto buffer = std::make_unique<std::uint8_t[]>(
        static_cast<std::size_t>(number(program, control, "BufferSize")));
    EXPECT_EQ(mv->encryptBuffer(handle, buffer.get(), buffer.get()), MV_FAILED_AND_POSTED);
    EXPECT_EQ(number(program, control, "Status"), ERR_NO_BUFFER);

    // A size accepted later is used again.
    set(program, control, "BufferSize", 8);
    // One block in place. DESMode, InitVector and BlockSize are never set in this test, so success
    // here also shows that a new control starts in a mode that needs neither a vector nor a width.
    EXPECT_EQ(mv->encryptBuffer(handle, buffer.get(), buffer.get()), 0);
}

// One row of the failure table. The rows are filled by position and the expected code comes last,
// so each row has to spell out every field before it, even those that have a default.
struct ProgramFailure {
    const char* what;
    std::vector<std::pair<const char*, standin::PropertyValue>> properties;
    bool stringCall;
    // Used for string calls only; a buffer call takes 16 bytes whatever this says.
    std::size_t sourceLength = 16;
    bool nullSource = false;
    bool nullDestination = false;
    std::int16_t posted;
};

TEST_F(ExportedFunctions, FailuresLandInStatusWithOneFault) {
    // Everything a CBC call needs. Rows built on it can fail only through their source or
    // destination.
    const std::vector<std::pair<const char*, standin::PropertyValue>> ready{
        {"DESMode", 1}, {"CipherKey", KeyText}, {"InitVector", VectorText}, {"BufferSize", 16}};
    // Each row leaves out or spoils one thing. The length row has 15 bytes against a BufferSize of
    // 16, which is the nearest length that must be refused.
    const ProgramFailure failures[] = {
        {"no key, buffer", {{"BufferSize", 16}}, false, 16, false, false, ERR_KEY_NOT_SET},
        {"no key, string", {{"BufferSize", 16}}, true, 16, false, false, ERR_KEY_NOT_SET},
        {"CBC without a vector",
         {{"DESMode", 1}, {"CipherKey", KeyText}, {"BufferSize", 16}},
         true,
         16,
         false,
         false,
         ERR_IV_NOT_SET},
        {"BufferSize never set", {{"CipherKey", KeyText}}, false, 16, false, false, ERR_NO_BUFFER},
        {"CFB without BlockSize, buffer",
         {{"DESMode", 2}, {"CipherKey", KeyText}, {"InitVector", VectorText}, {"BufferSize", 16}},
         false,
         16,
         false,
         false,
         ERR_BAD_BLOCK_SIZE},
        {"OFB without BlockSize, string",
         {{"DESMode", 3}, {"CipherKey", KeyText}, {"InitVector", VectorText}, {"BufferSize", 16}},
         true,
         16,
         false,
         false,
         ERR_BAD_BLOCK_SIZE},
        {"string shorter than BufferSize", ready, true, 15, false, false, ERR_SOURCE_TOO_SHORT},
        {"null source buffer", ready, false, 16, true, false, ERR_NO_SOURCE},
        {"null destination string", ready, true, 16, false, true, ERR_NO_DEST},
    };
    for (const ProgramFailure& failure : failures) {
        SCOPED_TRACE(failure.what);
        // Every row gets its own program and control, so Status and the Fault count start at zero
        // and no setting carries over from the row before.
        standin::VbProgram& program = startProgram();
        const HCTL control = create(program);
        for (const auto& [name, value] : failure.properties) {
            set(program, control, name, value);
        }
        // Setting the properties must not have posted anything itself, or the one Fault expected
        // below could not be put down to the call.
        ASSERT_EQ(number(program, control, "Status"), 0);
        ASSERT_EQ(faults(program, control), 0u);
        std::vector<std::int32_t> statusInHandler;
        // The handler writes to a local of this loop body. endAll at the end of the body ends the
        // program while that local still exists.
        program.onEvent(control, "Fault", [&](HCTL, WORD) {
            // Reading the property inside the event shows that the code is stored before Fault is
            // raised; a read after the call could not tell the order.
            statusInHandler.push_back(number(program, control, "Status"));
        });
        const std::int16_t handle = handleOf(program, control);

        std::int16_t result = 0;
        if (failure.stringCall) {
            const HLSTR source =
                failure.nullSource
                    ? HLSTR{0}
                    : standin::createBasicString(patternBytes(failure.sourceLength, 2));
            const HLSTR destination =
                failure.nullDestination ? HLSTR{0} : standin::createBasicString("unchanged");
            result = mv->encryptString(handle, source, destination);
            // A null handle was passed on purpose and names no string, so there is nothing to
            // compare or destroy.
            if (destination != 0) {
                EXPECT_EQ(standin::basicStringBytes(destination), bytesOf("unchanged"));
                standin::destroyBasicString(destination);
            }
            if (source != 0) {
                standin::destroyBasicString(source);
            }
        } else {
            Bytes source = patternBytes(16, 2);
            // A filler unlike the source, so that a refused call that wrote anything would show in
            // the comparison below.
            Bytes destination(16, 0x5A);
            result = mv->encryptBuffer(handle, failure.nullSource ? nullptr : source.data(),
                                       failure.nullDestination ? nullptr : destination.data());
            EXPECT_EQ(destination, Bytes(16, 0x5A));
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(number(program, control, "Status"), failure.posted);
        EXPECT_EQ(faults(program, control), 1u);
        // The braces make a vector with one element, not one of that length. It matches only if
        // the handler ran once and already saw the final code.
        EXPECT_EQ(statusInHandler, std::vector<std::int32_t>{failure.posted});
        endAll();
    }
}

// A program sets DESMode to 2 and forgets BlockSize: refused, not divided by zero; once it
// sets the width the same call runs from the vector.
TEST_F(ExportedFunctions, CfbWithoutAWidthIsRefusedUntilBlockSizeIsSet) {
    standin::VbProgram& program = startProgram();
    const HCTL control = create(program);
    set(program, control, "DESMode", 2);
    set(program, control, "CipherKey", KeyText);
    set(program, control, "InitVector", VectorText);
    set(program, control, "BufferSize", 10);
    const std::int16_t handle = handleOf(program, control);
    const Bytes plain = patternBytes(10, 3);
    Bytes data = plain;
    // Mode 2 is feedback mode and has no unit size until BlockSize is set, so the call must be
    // refused before it touches the data.
    EXPECT_EQ(mv->encryptBuffer(handle, data.data(), data.data()), -1);
    EXPECT_EQ(data, plain);
    EXPECT_EQ(number(program, control, "Status"), ERR_BAD_BLOCK_SIZE);

    set(program, control, "BlockSize", 24);
    EXPECT_EQ(mv->encryptBuffer(handle, data.data(), data.data()), 0);
    // A width of 24 bits is a unit of 3 bytes, so 10 bytes hold three whole units, 9 bytes.
    // OpenSSL starts from the vector, which matches only if the refused call left the chain where
    // it was.
    Bytes expected = opensslEncrypt(true, 24, Bytes(plain.begin(), plain.begin() + 9));
    expected.push_back(plain[9]);  // the tenth byte is no whole unit and keeps its value
    EXPECT_EQ(data, expected);
    EXPECT_EQ(number(program, control, "Status"), 0) << "from setting BlockSize";
    EXPECT_EQ(faults(program, control), 1u);
}

// A BufferSize the kernel cannot give leaves the old size without a work buffer: strings are
// refused, buffers, which need none, still run.
TEST_F(ExportedFunctions, ARefusedWorkBufferRefusesStringsAndBuffersAlike) {
    standin::VbProgram& program = startProgram();
    const HCTL control = create(program);
    set(program, control, "CipherKey", KeyText);
    set(program, control, "BufferSize", 16);
    set(program, control, "BufferSize", -1);
    // The failed resize posts its own code and its own Fault, which is why the counts below begin
    // at two.
    ASSERT_EQ(number(program, control, "Status"), ERR_NO_MEMORY);
    const std::int16_t handle = handleOf(program, control);

    const HLSTR message = standin::createBasicString(patternBytes(16, 4));
    // The earlier size of 16 no longer counts after the failed resize: the 16-byte string would
    // have been long enough for it, yet the call is refused for want of a buffer.
    EXPECT_EQ(mv->encryptString(handle, message, message), MV_FAILED_AND_POSTED);
    EXPECT_EQ(number(program, control, "Status"), ERR_NO_BUFFER);
    EXPECT_EQ(faults(program, control), 2u);
    EXPECT_EQ(standin::basicStringBytes(message), patternBytes(16, 4));
    Bytes data = patternBytes(16, 4);
    // The buffer call is refused with the same code, because the failed resize leaves no size to
    // run over.
    EXPECT_EQ(mv->encryptBuffer(handle, data.data(), data.data()), MV_FAILED_AND_POSTED);
    EXPECT_EQ(number(program, control, "Status"), ERR_NO_BUFFER);
    EXPECT_EQ(data, patternBytes(16, 4));
    EXPECT_EQ(faults(program, control), 3u);
    standin::destroyBasicString(message);
}

// No owner is known for a handle that names no instance: 114 comes back and no control hears
// of it, the one whose instance was released included.
TEST_F(ExportedFunctions, HandlesWithoutAnInstanceAreReturnedAsBad) {
    standin::VbProgram& program = startProgram();
    std::vector<HCTL> controls;
    // Twenty controls take the slots 0 to 19. The twenty-first finds none free, gets the handle -1
    // and posts that on itself.
    for (int index = 0; index < 21; ++index) {
        controls.push_back(create(program));
    }
    const HCTL withoutInstance = controls.back();
    ASSERT_EQ(handleOf(program, withoutInstance), -1);
    ASSERT_EQ(number(program, withoutInstance, "Status"), ERR_NO_SLOT);
    // Read before the control is destroyed, because its property cannot be asked for afterwards.
    const std::int16_t released = handleOf(program, controls[5]);
    program.destroyControl(controls[5]);
    // Takes the destroyed control out of the list, so the loop at the end does not read its
    // properties. withoutInstance is a copy and is not affected by the shift.
    controls.erase(controls.begin() + 5);

    const HLSTR message = standin::createBasicString(patternBytes(16, 5));
    Bytes data = patternBytes(16, 5);
    // Three kinds of bad handle: the value of a control without an instance, the first number past
    // the slots, and a number in range whose slot is free again.
    for (const std::int16_t handle : {std::int16_t{-1}, std::int16_t{20}, released}) {
        SCOPED_TRACE(handle);
        // The code itself is returned instead of -1, because there is no owner in whose Status it
        // could be stored.
        EXPECT_EQ(mv->encryptBuffer(handle, data.data(), data.data()), ERR_BAD_HANDLE);
        EXPECT_EQ(mv->decryptBuffer(handle, data.data(), data.data()), ERR_BAD_HANDLE);
        EXPECT_EQ(mv->encryptString(handle, message, message), ERR_BAD_HANDLE);
        EXPECT_EQ(mv->decryptString(handle, message, message), ERR_BAD_HANDLE);
        EXPECT_EQ(mv->reset(handle), ERR_BAD_HANDLE);
    }
    EXPECT_EQ(data, patternBytes(16, 5));
    EXPECT_EQ(standin::basicStringBytes(message), patternBytes(16, 5));
    EXPECT_EQ(faults(program, withoutInstance), 1u) << "only its own 113";
    for (const HCTL control : controls) {
        if (control != withoutInstance) {
            // These are the nineteen controls that still own an instance; a code posted to the
            // wrong owner would show here.
            EXPECT_EQ(number(program, control, "Status"), 0);
            EXPECT_EQ(faults(program, control), 0u);
        }
    }
    standin::destroyBasicString(message);
}

TEST_F(ExportedFunctions, KeyFunctionsNeedNoControl) {
    // Started only to load the library and look up the functions. No control is created, and the
    // functions take text instead of a handle.
    startProgram();
    const HLSTR key = standin::createBasicString("0000000000000000 and more");
    // Only the first 16 characters are the key, and the string shrinks from 25 to 16. A zero byte
    // has no bits set, so odd parity sets its lowest bit and gives 01.
    EXPECT_EQ(mv->setKeyStrParity(key), 0);
    EXPECT_EQ(standin::basicStringBytes(key), bytesOf("0101010101010101"));
    // The parity call has just turned the string into sixteen digits of 01, which is one of the
    // weak DES keys.
    EXPECT_EQ(mv->weakKeyStr(key), 1);
    standin::destroyBasicString(key);

    std::string text = "E0E0E0E0F1F1F1F1xyz";
    EXPECT_EQ(mv->weakKeyCh(text.data()), 1);
    // E0 has three bits set and F1 has five, so parity is already odd and only the letter case
    // changes. The closing zero goes to position 16, over the x, while y and z stay.
    EXPECT_EQ(mv->setKeyChParity(text.data()), 0);
    // The length is given because the expected text has a zero byte in the middle, where a plain
    // literal would end.
    EXPECT_EQ(text, std::string("e0e0e0e0f1f1f1f1\0yz", 19));
    std::string tooShort = "0123456789abcde";
    EXPECT_EQ(mv->setKeyChParity(tooShort.data()), ERR_KEY_TOO_SHORT);
    EXPECT_EQ(tooShort, "0123456789abcde");
}

}  // namespace
