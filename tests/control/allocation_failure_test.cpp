// Every scenario that takes global memory, run once for each of its allocations with that one
// refused: control creation at run time, BufferSize changes and string transforms. Each run
// reports exactly what the model says for a refusal at that step (113 for the instance record,
// 111 for a work buffer or a string's output block, posted with Fault), carries on correctly
// afterwards, leaves no block behind and crashes nothing.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "morvane/mv_functions.h"
#include "standin/hooks/kernel_control.hpp"
#include "standin/loader.hpp"
#include "tests/control/allocation_sweep.hpp"
#include "tests/control/cipher_model.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

using morvane::model::Bytes;
using morvane::model::StringMemoryRefusal;
using morvane::test_support::AllocationSweep;

// The functions as a program declares them.
using BufferFunction = decltype(&MVENCRYPTBUFFER);
using StringFunction = decltype(&MVENCRYPTSTRING);

constexpr char Key[] = "0123456789abcdef";
constexpr char Vector[] = "1234567890abcdef";

Bytes plaintext(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] = static_cast<std::uint8_t>(index * 7 + 3);
    }
    return bytes;
}

class AllocationFailure : public ControlHost {
  protected:
    // Steps of one scenario, each run against the library under the sweep's refusal and then on the
    // model, told whether the refusal fell within it; then every control is compared.
    class Script {
      public:
        Script(AllocationFailure& host, AllocationSweep& sweep, HINSTANCE library,
               standin::VbProgram& program)
            : host_(host), sweep_(sweep), program_(program) {
            encryptBuffer_ =
                reinterpret_cast<BufferFunction>(GetProcAddress(library, "MVENCRYPTBUFFER"));
            encryptString_ =
                reinterpret_cast<StringFunction>(GetProcAddress(library, "MVENCRYPTSTRING"));
            decryptString_ =
                reinterpret_cast<StringFunction>(GetProcAddress(library, "MVDECRYPTSTRING"));
        }

        int create() {
            HCTL control = 0;
            const bool refused = sweep_.refusedDuring([&] { control = host_.create(program_); });
            controls_.emplace_back(model_.create(true, !refused), control);
            compare("creation");
            return static_cast<int>(controls_.size()) - 1;
        }

        void setMode(int which, int mode) {
            run("DESMode", which, mode, [&](bool) { model_.setDesMode(number(which), mode); });
        }
        void setKey(int which, const std::string& text) {
            run("CipherKey", which, text, [&](bool) { model_.setCipherKey(number(which), text); });
        }
        void setVector(int which, const std::string& text) {
            run("InitVector", which, text,
                [&](bool) { model_.setInitVector(number(which), text); });
        }
        void setBufferSize(int which, std::int16_t size) {
            run("BufferSize", which, std::int32_t{size},
                [&](bool refused) { model_.setBufferSize(number(which), size, !refused); });
        }

        // Over exactly the instance's bufferSize bytes; no memory is taken.
        void encryptBuffer(int which) {
            const std::int16_t handle = model_.control(number(which)).handle;
            const auto* instance = model_.instances().find(handle);
            // Never an empty buffer, whose null address would be refused before the size is.
            const std::size_t size =
                std::max<std::size_t>(instance == nullptr ? 0 : instance->bufferSize, 1);
            Bytes source = plaintext(size);
            Bytes destination(size, 0xEE);
            const auto expected = model_.transformBuffer(handle, true, source, destination);
            EXPECT_FALSE(sweep_.refusedDuring([&] {
                EXPECT_EQ(encryptBuffer_(handle, source.data(), destination.data()),
                          expected.result);
            })) << "a buffer transform takes no memory";
            EXPECT_EQ(destination, expected.destination);
            compare("buffer transform");
        }

        void transformString(int which, bool encrypt, std::size_t length) {
            const std::int16_t handle = model_.control(number(which)).handle;
            const Bytes source = plaintext(length);
            const Bytes before(5, 0x11);
            HLSTR sourceString = standin::createBasicString(source);
            HLSTR destinationString = standin::createBasicString(before);
            std::int16_t result = 0;
            const bool refused = sweep_.refusedDuring([&] {
                result = encrypt ? encryptString_(handle, sourceString, destinationString)
                                 : decryptString_(handle, sourceString, destinationString);
            });
            const auto expected = model_.transformString(
                handle, encrypt, source, before,
                refused ? StringMemoryRefusal::OutputBlock : StringMemoryRefusal::None);
            EXPECT_EQ(result, expected.result) << "string of " << length << " bytes";
            EXPECT_EQ(standin::basicStringBytes(destinationString), expected.destination);
            standin::destroyBasicString(sourceString);
            standin::destroyBasicString(destinationString);
            compare("string transform");
        }

      private:
        int number(int which) const { return controls_.at(static_cast<std::size_t>(which)).first; }

        template <typename ModelStep>
        void run(const char* property, int which, const standin::PropertyValue& value,
                 ModelStep modelStep) {
            const HCTL control = controls_.at(static_cast<std::size_t>(which)).second;
            const bool refused =
                sweep_.refusedDuring([&] { ControlHost::set(program_, control, property, value); });
            modelStep(refused);
            compare(property);
        }

        void compare(const char* step) {
            SCOPED_TRACE(step);
            for (const auto& [modelNumber, control] : controls_) {
                const morvane::model::Control& expected = model_.control(modelNumber);
                EXPECT_EQ(ControlHost::number(program_, control, "Status"), expected.status);
                EXPECT_EQ(ControlHost::number(program_, control, "Handle"), expected.handle);
                EXPECT_EQ(ControlHost::faults(program_, control), expected.faults);
            }
        }

        AllocationFailure& host_;
        AllocationSweep& sweep_;
        standin::VbProgram& program_;
        morvane::model::ControlModel model_;
        std::vector<std::pair<int, HCTL>> controls_;
        BufferFunction encryptBuffer_ = nullptr;
        StringFunction encryptString_ = nullptr;
        StringFunction decryptString_ = nullptr;
    };

    // The scenario in a fresh program each time round, ended before the sweep counts blocks.
    int sweep(const char* what, const std::function<void(Script&)>& scenario) {
        AllocationSweep allocations;
        const int injected = allocations.run([&](AllocationSweep& current) {
            standin::VbProgram& program = start(HostMode::Run);
            Script script(*this, current, library, program);
            scenario(script);
            endAll();
        });
        std::printf("%s: %d allocation failures injected\n", what, injected);
        return injected;
    }
};

TEST_F(AllocationFailure, ControlCreationAtRunTime) {
    const int injected = sweep("control creation", [](Script& script) {
        for (int control = 0; control < 3; ++control) {
            script.create();
        }
    });
    EXPECT_EQ(injected, 3);
}

TEST_F(AllocationFailure, BufferSizeChanges) {
    const int injected = sweep("buffer size changes", [](Script& script) {
        const int control = script.create();
        script.setKey(control, Key);
        script.setBufferSize(control, 16);
        script.setBufferSize(control, 40);
        // A refused buffer leaves no size: buffers and strings alike are refused until a size
        // is accepted.
        script.encryptBuffer(control);
        script.transformString(control, true, 40);
        script.setBufferSize(control, 0);
        script.setBufferSize(control, 24);
        script.transformString(control, true, 24);
    });
    EXPECT_EQ(injected, 5);
}

TEST_F(AllocationFailure, StringTransforms) {
    const int injected = sweep("string transforms", [](Script& script) {
        const int control = script.create();
        script.setMode(control, 1);
        script.setKey(control, Key);
        script.setVector(control, Vector);
        script.setBufferSize(control, 16);
        // Longer than the buffer: the output is put together in a block of its own, and a
        // refused block leaves the chain where it was.
        script.transformString(control, true, 40);
        script.transformString(control, true, 16);
        script.transformString(control, false, 57);
        const int other = script.create();
        script.setKey(other, Key);
        script.setBufferSize(other, 8);
        script.transformString(other, true, 9);
        script.transformString(control, true, 17);
    });
    EXPECT_EQ(injected, 8);
}

}  // namespace
