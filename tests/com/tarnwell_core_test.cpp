// The COM object's core beside a real Tarnwell control in the host stand-in, as a Visual Basic
// program drives it: random property sets (good and bad values), random keys, MVENCRYPTBUFFER
// and MVDECRYPTBUFFER record by record, MVENCRYPTSTRING and MVDECRYPTSTRING, MVRESET. After
// every step Status, the Fault count and every property read back are the control's, and so
// is every byte a transform writes: the chain the core carries over libmorvane is the one the
// control carries, across new keys, modes, widths and buffer sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "morvane/mv_functions.h"
#include "standin/hooks/vb_program.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"
#include "tarnwell_core.hpp"

namespace {

using morvane::com::Direction;
using morvane::com::TarnwellCore;
using Bytes = std::vector<std::uint8_t>;

constexpr int Sequences = 40;
constexpr int StepsPerSequence = 150;

class Random {
  public:
    explicit Random(unsigned seed) : engine_(seed) {}
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    template <typename Item>
    const Item& oneOf(const std::vector<Item>& items) {
        return items[static_cast<std::size_t>(between(0, static_cast<int>(items.size()) - 1))];
    }
    Bytes bytes(std::size_t count) {
        Bytes result(count);
        for (std::uint8_t& value : result) {
            value = static_cast<std::uint8_t>(between(0, 255));
        }
        return result;
    }

  private:
    std::mt19937 engine_;
};

// Key and vector text as programs give it, good and bad.
const std::vector<std::string> KeyTexts{
    "0123456789abcdef", "0123456789ABCDEF plus more", "133457799bbcdff1",
    "0022446688aaccee", "fedcba9876543210",           "0101010101010101",
    "0123456789abcde",  "0123456789abcdeg",           "",
    " 123456789abcdef", "e001e001f101f101",           "1234567890abcdef"};

class ControlBeside {
  public:
    explicit ControlBeside(unsigned seed)
        : random_(seed), program_(standin::HostMode::Run), core_([this] { ++coreFaults_; }) {
        const auto loaded = program_.loadControlLibrary(MORVANE_LIBRARY_PATH);
        EXPECT_TRUE(loaded.ok()) << standin::describe(loaded.error);
        library_ = loaded.value;
        const auto created = program_.createControl("Tarnwell");
        EXPECT_TRUE(created.ok()) << standin::describe(created.error);
        control_ = created.value;
        encryptBuffer_ = exported<decltype(&MVENCRYPTBUFFER)>("MVENCRYPTBUFFER");
        decryptBuffer_ = exported<decltype(&MVDECRYPTBUFFER)>("MVDECRYPTBUFFER");
        encryptString_ = exported<decltype(&MVENCRYPTSTRING)>("MVENCRYPTSTRING");
        decryptString_ = exported<decltype(&MVDECRYPTSTRING)>("MVDECRYPTSTRING");
        reset_ = exported<decltype(&MVRESET)>("MVRESET");
    }
    ~ControlBeside() { program_.end(); }
    ControlBeside(const ControlBeside&) = delete;
    ControlBeside& operator=(const ControlBeside&) = delete;

    void step() {
        switch (random_.between(0, 11)) {
            case 0:
                setNumber("DESMode", random_.oneOf(std::vector<int>{0, 1, 2, 3, 3, 2, 4, 7}));
                break;
            case 1:
                setNumber("BlockSize", random_.oneOf(std::vector<int>{8, 16, 24, 40, 56, 64, 64, 0,
                                                                      12, -8, 72}));
                break;
            case 2: {
                const int size =
                    random_.oneOf(std::vector<int>{1, 5, 8, 8, 10, 16, 24, 7, 0, -1, 100});
                setNumber("BufferSize", size);
                if (core_.status() == 0) {
                    instanceBufferSize_ = size;
                } else if (core_.status() == ERR_NO_MEMORY) {
                    instanceBufferSize_ = 0;
                }
                break;
            }
            case 3:
                setNumber("ParityCheck", random_.oneOf(std::vector<int>{0, 0, 1, 2}));
                break;
            case 4:
            case 5:
                setText(random_.between(0, 1) == 0 ? "CipherKey" : "InitVector",
                        random_.oneOf(KeyTexts));
                break;
            case 6:
                readRandomKey();
                break;
            case 7:
                EXPECT_EQ(reset_(handle()), core_.reset());
                break;
            case 8:
            case 9:
                transformBuffer();
                break;
            default:
                transformString();
                break;
        }
        compare();
    }

  private:
    template <typename Function>
    Function exported(const char* name) {
        auto function = reinterpret_cast<Function>(GetProcAddress(library_, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    std::int16_t handle() {
        return static_cast<std::int16_t>(program_.getNumber(control_, "Handle").value);
    }

    void setNumber(const char* name, int value) {
        SCOPED_TRACE(::testing::Message() << name << " = " << value);
        EXPECT_TRUE(program_.setProperty(control_, name, std::int32_t{value}).ok());
        const auto number = static_cast<std::int16_t>(value);
        const std::string property = name;
        if (property == "DESMode") {
            core_.setDesMode(number);
        } else if (property == "BlockSize") {
            core_.setBlockSize(number);
        } else if (property == "BufferSize") {
            core_.setBufferSize(number);
        } else {
            core_.setParityCheck(number);
        }
    }

    void setText(const char* name, const std::string& text) {
        SCOPED_TRACE(::testing::Message() << name << " = \"" << text << "\"");
        EXPECT_TRUE(program_.setProperty(control_, name, text).ok());
        if (std::string(name) == "CipherKey") {
            core_.setCipherKey(text);
        } else {
            core_.setInitVector(text);
        }
    }

    // Random, so only what it is like can be compared: 16 lower-case digits, odd parity under
    // ParityCheck 1, the same Status and Faults.
    void readRandomKey() {
        const std::string fromControl = program_.getText(control_, "RandomKey").value;
        const std::string fromCore(core_.readRandomKey());
        for (const std::string& key : {fromControl, fromCore}) {
            EXPECT_EQ(key.size(), 16u);
            EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        }
        if (core_.parityCheck() == 1) {
            morvane::SecretText withParity;
            ASSERT_EQ(core_.setKeyParity(fromCore, withParity), 0);
            EXPECT_EQ(withParity.view(), fromCore);
        }
    }

    void transformBuffer() {
        const Direction direction =
            random_.between(0, 1) == 0 ? Direction::Encrypt : Direction::Decrypt;
        const std::size_t records = static_cast<std::size_t>(random_.between(1, 3));
        const std::size_t record = static_cast<std::size_t>(std::max(instanceBufferSize_, 1));
        const Bytes in = random_.bytes(records * record);
        SCOPED_TRACE(::testing::Message() << records << " records of " << record << " bytes");
        // The control, one MVENCRYPTBUFFER a record, as a program calls it in a loop; a failure
        // stops the loop.
        Bytes fromControl = in;
        const auto function = direction == Direction::Encrypt ? encryptBuffer_ : decryptBuffer_;
        bool failed = false;
        for (std::size_t at = 0; at < in.size() && !failed; at += record) {
            failed = function(handle(), const_cast<std::uint8_t*>(in.data()) + at,
                              fromControl.data() + at) != 0;
        }
        Bytes fromCore;
        const int status = core_.transformBuffer(direction, &in, fromCore);
        EXPECT_EQ(status != 0, failed);
        if (!failed && status == 0) {
            EXPECT_EQ(fromCore, fromControl);
        }
    }

    void transformString() {
        const Direction direction =
            random_.between(0, 1) == 0 ? Direction::Encrypt : Direction::Decrypt;
        const int length = std::max(instanceBufferSize_, 0) + random_.between(-2, 12);
        const Bytes in = random_.bytes(static_cast<std::size_t>(std::max(length, 0)));
        const HLSTR source = standin::createBasicString(in);
        const HLSTR destination = standin::createBasicString(std::string_view());
        const auto function = direction == Direction::Encrypt ? encryptString_ : decryptString_;
        const bool failed = function(handle(), source, destination) != 0;
        const Bytes fromControl = standin::basicStringBytes(destination);
        standin::destroyBasicString(source);
        standin::destroyBasicString(destination);
        std::string fromCore;
        const int status = core_.transformString(
            direction, std::string_view(reinterpret_cast<const char*>(in.data()), in.size()),
            fromCore);
        EXPECT_EQ(status != 0, failed) << "a string of " << in.size() << " bytes";
        if (!failed && status == 0) {
            EXPECT_EQ(Bytes(fromCore.begin(), fromCore.end()), fromControl);
        }
    }

    void compare() {
        EXPECT_EQ(program_.getNumber(control_, "Status").value, core_.status());
        EXPECT_EQ(program_.eventCount(control_, "Fault"), coreFaults_);
        EXPECT_EQ(program_.getNumber(control_, "Handle").value >= 0, core_.handle() >= 0);
        EXPECT_EQ(program_.getNumber(control_, "DESMode").value, core_.desMode());
        EXPECT_EQ(program_.getNumber(control_, "BlockSize").value, core_.blockSize());
        EXPECT_EQ(program_.getNumber(control_, "BufferSize").value, core_.bufferSize());
        EXPECT_EQ(program_.getNumber(control_, "ParityCheck").value, core_.parityCheck());
        EXPECT_EQ(program_.getText(control_, "CipherKey").value, core_.cipherKey());
        EXPECT_EQ(program_.getText(control_, "InitVector").value, core_.initVector());
        EXPECT_EQ(program_.getText(control_, "Version").value, core_.version());
    }

    Random random_;
    standin::VbProgram program_;
    HINSTANCE library_ = 0;
    HCTL control_ = 0;
    std::size_t coreFaults_ = 0;
    TarnwellCore core_;
    int instanceBufferSize_ = 0;
    decltype(&MVENCRYPTBUFFER) encryptBuffer_ = nullptr;
    decltype(&MVDECRYPTBUFFER) decryptBuffer_ = nullptr;
    decltype(&MVENCRYPTSTRING) encryptString_ = nullptr;
    decltype(&MVDECRYPTSTRING) decryptString_ = nullptr;
    decltype(&MVRESET) reset_ = nullptr;
};

TEST(TarnwellCore, FollowsTheControlStepForStep) {
    for (int sequence = 0; sequence < Sequences && !::testing::Test::HasFailure(); ++sequence) {
        SCOPED_TRACE(::testing::Message() << "sequence " << sequence);
        ControlBeside beside(static_cast<unsigned>(sequence) * 7919u + 17u);
        for (int step = 0; step < StepsPerSequence && !::testing::Test::HasFailure(); ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            beside.step();
        }
    }
}

// The chain the core works out from what the records fed back, in each mode and width, against
// the control that carries its own: one message in pieces with a new key between them.
TEST(TarnwellCore, CarriesTheChainAcrossSettingsAsTheControlDoes) {
    struct Case {
        int mode;
        int width;
        int bufferSize;
    };
    for (const Case c : {Case{1, 64, 16}, Case{2, 8, 5}, Case{2, 24, 9}, Case{2, 40, 11},
                         Case{3, 16, 6}, Case{3, 56, 7}, Case{3, 64, 8}}) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << " width " << c.width << " buffer " << c.bufferSize);
        standin::VbProgram program(standin::HostMode::Run);
        const HINSTANCE library = program.loadControlLibrary(MORVANE_LIBRARY_PATH).value;
        const HCTL control = program.createControl("Tarnwell").value;
        TarnwellCore core([] {});
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::int32_t>>{
                 {"DESMode", c.mode}, {"BlockSize", c.width}, {"BufferSize", c.bufferSize}}) {
            program.setProperty(control, name, value);
        }
        core.setDesMode(static_cast<std::int16_t>(c.mode));
        core.setBlockSize(static_cast<std::int16_t>(c.width));
        core.setBufferSize(static_cast<std::int16_t>(c.bufferSize));
        program.setProperty(control, "CipherKey", std::string("0123456789abcdef"));
        program.setProperty(control, "InitVector", std::string("1234567890abcdef"));
        core.setCipherKey("0123456789abcdef");
        core.setInitVector("1234567890abcdef");
        const auto encrypt = reinterpret_cast<decltype(&MVENCRYPTBUFFER)>(
            GetProcAddress(library, "MVENCRYPTBUFFER"));
        const auto handle = static_cast<std::int16_t>(program.getNumber(control, "Handle").value);
        Random random(static_cast<unsigned>(c.mode * 100 + c.width));
        for (int piece = 0; piece < 6; ++piece) {
            if (piece == 3) {
                program.setProperty(control, "CipherKey", std::string("fedcba9876543210"));
                core.setCipherKey("fedcba9876543210");
            }
            const Bytes in = random.bytes(static_cast<std::size_t>(c.bufferSize));
            // A program starts the destination as a copy: the bytes after the last whole unit
            // of a record are left as they were there, and copied by the core.
            Bytes fromControl = in;
            ASSERT_EQ(encrypt(handle, const_cast<std::uint8_t*>(in.data()), fromControl.data()), 0);
            Bytes fromCore;
            ASSERT_EQ(core.transformBuffer(Direction::Encrypt, &in, fromCore), 0);
            EXPECT_EQ(fromCore, fromControl) << "piece " << piece;
        }
        program.end();
    }
}

}  // namespace
