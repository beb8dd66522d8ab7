// The whole control beside the model, as programs use it: controls created and destroyed at run
// time (and at design time beside them), every setting through its property, random keys, the
// exported transforms over buffers and strings with good and bad handles, MVRESET, and memory
// the kernel refuses. After every step each control's Status, Fault count, Handle and settings
// are compared with the model's, and so is every byte each transform writes.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/loader.hpp"
#include "platform/standin/kernel_control.hpp"
#include "tests/control/cipher_model.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

using morvane::model::Block8;
using morvane::model::Bytes;
using morvane::model::StringMemoryRefusal;

constexpr int Sequences = 300;
constexpr int StepsPerSequence = 200;

using BufferFunction = std::int16_t (*)(std::int16_t, void*, void*);
using StringFunction = std::int16_t (*)(std::int16_t, HLSTR, HLSTR);
using ResetFunction = std::int16_t (*)(std::int16_t);

class Random {
  public:
    explicit Random(unsigned seed) : engine_(seed) {}
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    bool chance(int percent) { return between(1, 100) <= percent; }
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

// Key or vector text as programs write it: mostly 16 digits of either case, sometimes with odd
// parity, a weak key, more characters after them, or text that does not parse.
std::string keyText(Random& random) {
    static const std::vector<std::string> Weak{"0101010101010101", "FEFEFEFEFEFEFEFE",
                                               "e001e001f101f101", "1f1f1f1f0e0e0e0e"};
    if (random.chance(8)) {
        return random.oneOf(Weak);
    }
    Bytes key = random.bytes(8);
    if (random.chance(50)) {
        for (std::uint8_t& byte : key) {
            byte = static_cast<std::uint8_t>(byte ^ ((std::popcount(byte) + 1) % 2));
        }
    }
    const char* digits = random.chance(50) ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : key) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    switch (random.between(0, 9)) {
        case 0:
            return text.substr(0, static_cast<std::size_t>(random.between(0, 15)));
        case 1:
            text[static_cast<std::size_t>(random.between(0, 15))] = "g x-"[random.between(0, 3)];
            return text;
        case 2:
            return text + " and more";
        default:
            return text;
    }
}

// Exactly as many bytes as asked for on the heap, never a null address (not even for none), so
// that the library reads and writes nothing beyond what a program handed it.
class ExactBuffer {
  public:
    explicit ExactBuffer(const Bytes& bytes)
        : memory_(std::make_unique<std::uint8_t[]>(bytes.size())), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), memory_.get());
    }
    std::uint8_t* data() const { return memory_.get(); }
    Bytes bytes() const { return Bytes(memory_.get(), memory_.get() + size_); }

  private:
    std::unique_ptr<std::uint8_t[]> memory_;
    std::size_t size_;
};

// 16 digits with odd parity, which every ParityCheck setting takes.
std::string goodKeyText(Random& random) {
    std::string text;
    for (std::uint8_t byte : random.bytes(8)) {
        byte = static_cast<std::uint8_t>(byte ^ ((std::popcount(byte) + 1) % 2));
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0x0F];
    }
    return text;
}

class ModelBasedTest : public ControlHost {
  protected:
    void SetUp() override {
        ControlHost::SetUp();
        blocksBefore_ = standin::liveGlobalBlocks();
    }
    void TearDown() override {
        standin::failGlobalAllocation(0);
        standin::failGlobalLock(0);
        ControlHost::TearDown();
        EXPECT_EQ(standin::liveGlobalBlocks(), blocksBefore_);
    }

    template <typename Function>
    Function exported(const char* name) {
        auto function = reinterpret_cast<Function>(GetProcAddress(library, name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    std::size_t blocksBefore_ = 0;
};

struct Sequence {
    morvane::model::ControlModel model;
    std::vector<std::pair<int, HCTL>> controls;  // the model's number and the host's handle
    standin::VbProgram* running = nullptr;
    standin::VbProgram* design = nullptr;
};

TEST_F(ModelBasedTest, RandomProgramsAgreeWithTheModel) {
    int comparedSteps = 0;
    int comparedTransforms = 0;
    int carriedOut = 0;
    int injectedFailures = 0;
    for (int sequenceNumber = 0; sequenceNumber < Sequences; ++sequenceNumber) {
        SCOPED_TRACE(::testing::Message() << "sequence " << sequenceNumber);
        Random random(static_cast<unsigned>(sequenceNumber) * 104729u + 3u);
        Sequence sequence;
        sequence.running = &start(HostMode::Run);
        if (random.chance(30)) {
            sequence.design = &start(HostMode::Design);
        }
        const auto encryptBuffer = exported<BufferFunction>("MVENCRYPTBUFFER");
        const auto decryptBuffer = exported<BufferFunction>("MVDECRYPTBUFFER");
        const auto encryptString = exported<StringFunction>("MVENCRYPTSTRING");
        const auto decryptString = exported<StringFunction>("MVDECRYPTSTRING");
        const auto reset = exported<ResetFunction>("MVRESET");
        morvane::model::ControlModel& model = sequence.model;

        auto programOf = [&](int number) -> standin::VbProgram& {
            return model.control(number).runTime ? *sequence.running : *sequence.design;
        };
        // A handle a program might pass: mostly one of its controls', else anything near.
        auto pickHandle = [&]() -> std::int16_t {
            if (!sequence.controls.empty() && random.chance(80)) {
                return model.control(random.oneOf(sequence.controls).first).handle;
            }
            return static_cast<std::int16_t>(random.between(-2, 21));
        };

        for (int step = 0; step < StepsPerSequence; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const bool haveControl = !sequence.controls.empty();
            const auto [chosen, control] =
                haveControl ? random.oneOf(sequence.controls) : std::pair<int, HCTL>{-1, 0};
            const int choice = random.between(0, 15);
            if (choice <= 1 || !haveControl) {
                // A new control, most often at run time; sometimes its record is refused.
                if (sequence.controls.size() >= 24) {
                    continue;
                }
                const bool runTime = sequence.design == nullptr || random.chance(85);
                const bool refuse = runTime && random.chance(8);
                if (refuse) {
                    ++injectedFailures;
                    random.chance(50) ? standin::failGlobalAllocation(1)
                                      : standin::failGlobalLock(1);
                }
                const HCTL created = create(runTime ? *sequence.running : *sequence.design);
                standin::failGlobalAllocation(0);
                standin::failGlobalLock(0);
                sequence.controls.emplace_back(model.create(runTime, !refuse), created);
            } else if (choice == 2) {
                programOf(chosen).destroyControl(control);
                model.destroy(chosen);
                std::erase(sequence.controls, std::pair<int, HCTL>{chosen, control});
            } else if (choice == 6) {
                // What a program does before it encrypts: every setting, with good values.
                standin::VbProgram& program = programOf(chosen);
                const int mode = random.between(0, 3);
                set(program, control, "DESMode", mode);
                model.setDesMode(chosen, mode);
                const std::string key = goodKeyText(random);
                set(program, control, "CipherKey", key);
                model.setCipherKey(chosen, key);
                const std::string vector = goodKeyText(random);
                set(program, control, "InitVector", vector);
                model.setInitVector(chosen, vector);
                const auto bits =
                    static_cast<std::int16_t>(mode >= 2 ? 8 * random.between(1, 8) : 64);
                set(program, control, "BlockSize", bits);
                model.setBlockSize(chosen, bits);
                const auto size = static_cast<std::int16_t>(random.between(1, 40));
                set(program, control, "BufferSize", size);
                model.setBufferSize(chosen, size);
            } else if (choice <= 5) {
                standin::VbProgram& program = programOf(chosen);
                switch (random.between(0, 5)) {
                    case 0: {
                        const int mode =
                            random.chance(90) ? random.between(0, 3) : random.between(4, 255);
                        set(program, control, "DESMode", mode);
                        model.setDesMode(chosen, mode);
                        break;
                    }
                    case 1: {
                        const std::string text = keyText(random);
                        set(program, control, "CipherKey", text);
                        model.setCipherKey(chosen, text);
                        break;
                    }
                    case 2: {
                        const std::string text = keyText(random);
                        set(program, control, "InitVector", text);
                        model.setInitVector(chosen, text);
                        break;
                    }
                    case 3: {
                        const auto bits = static_cast<std::int16_t>(
                            random.chance(80) ? 8 * random.between(1, 8) : random.between(-9, 99));
                        set(program, control, "BlockSize", bits);
                        model.setBlockSize(chosen, bits);
                        break;
                    }
                    case 4: {
                        const auto size = static_cast<std::int16_t>(
                            random.chance(90) ? random.between(0, 40) : random.between(-2, 300));
                        const bool refuse = size >= 0 && random.chance(10);
                        if (refuse) {
                            ++injectedFailures;
                            standin::failGlobalAllocation(1);
                        }
                        set(program, control, "BufferSize", size);
                        standin::failGlobalAllocation(0);
                        model.setBufferSize(chosen, size, !refuse);
                        break;
                    }
                    default: {
                        const int flag =
                            random.chance(85) ? random.between(0, 1) : random.between(2, 255);
                        set(program, control, "ParityCheck", flag);
                        model.setParityCheck(chosen, flag);
                        break;
                    }
                }
            } else if (choice == 7) {
                const std::string key = text(programOf(chosen), control, "RandomKey");
                const auto parsed = morvane::model::parseText(key);
                ASSERT_EQ(key.size(), 16u);
                ASSERT_EQ(parsed.status, 0) << key;
                EXPECT_EQ(key.find_first_of("ABCDEF"), std::string::npos) << key;
                if (model.control(chosen).parityCheck != 0) {
                    for (std::uint8_t byte : parsed.bytes) {
                        EXPECT_EQ(std::popcount(byte) % 2, 1) << key;
                    }
                }
            } else if (choice == 8) {
                const std::int16_t handle = pickHandle();
                EXPECT_EQ(reset(handle), model.reset(handle));
            } else if (choice <= 11) {
                // A buffer transform over exactly the instance's bufferSize bytes.
                const std::int16_t handle = pickHandle();
                const auto* instance = model.instances().find(handle);
                const std::size_t size =
                    instance == nullptr ? 0 : static_cast<std::size_t>(instance->bufferSize);
                const bool encrypting = random.chance(50);
                const int shape = random.between(0, 9);
                std::optional<Bytes> source = random.bytes(size);
                std::optional<Bytes> destination =
                    shape == 2 ? source : std::optional<Bytes>(random.bytes(size));
                if (shape == 0) {
                    source.reset();
                } else if (shape == 1) {
                    destination.reset();
                }
                const ExactBuffer sourceBuffer(source.value_or(Bytes(size)));
                const ExactBuffer destinationBuffer(destination.value_or(Bytes(size)));
                std::uint8_t* from = source ? sourceBuffer.data() : nullptr;
                std::uint8_t* to = !destination ? nullptr
                                   : shape == 2 ? sourceBuffer.data()
                                                : destinationBuffer.data();
                const auto expected =
                    model.transformBuffer(handle, encrypting, source, destination);
                const std::int16_t result =
                    encrypting ? encryptBuffer(handle, from, to) : decryptBuffer(handle, from, to);
                EXPECT_EQ(result, expected.result);
                carriedOut += result == 0 ? 1 : 0;
                if (destination) {
                    EXPECT_EQ((shape == 2 ? sourceBuffer : destinationBuffer).bytes(),
                              expected.destination);
                }
                ++comparedTransforms;
            } else {
                // A string transform: sources around the buffer size, null or shared strings,
                // and now and then memory the kernel refuses.
                const std::int16_t handle = pickHandle();
                const auto* instance = model.instances().find(handle);
                const int bufferSize = instance == nullptr ? 8 : instance->bufferSize;
                const bool encrypting = random.chance(50);
                std::optional<Bytes> source = random.bytes(
                    static_cast<std::size_t>(std::max(0, bufferSize + random.between(-2, 12))));
                std::optional<Bytes> destination =
                    random.bytes(static_cast<std::size_t>(random.between(0, 20)));
                const int shape = random.between(0, 9);
                if (shape == 0) {
                    source.reset();
                } else if (shape == 1) {
                    destination.reset();
                } else if (shape == 2) {
                    destination = source;
                }
                const HLSTR sourceString = source ? standin::createBasicString(*source) : 0;
                const HLSTR destinationString = shape == 2 ? sourceString
                                                : destination
                                                    ? standin::createBasicString(*destination)
                                                    : 0;
                StringMemoryRefusal refusal = StringMemoryRefusal::None;
                if (random.chance(8)) {
                    ++injectedFailures;
                    if (random.chance(50)) {
                        refusal = StringMemoryRefusal::WorkBufferLock;
                        standin::failGlobalLock(1);
                    } else {
                        refusal = StringMemoryRefusal::OutputBlock;
                        random.chance(50) ? standin::failGlobalAllocation(1)
                                          : standin::failGlobalLock(2);
                    }
                }
                const auto expected =
                    model.transformString(handle, encrypting, source, destination, refusal);
                const std::int16_t result =
                    encrypting ? encryptString(handle, sourceString, destinationString)
                               : decryptString(handle, sourceString, destinationString);
                standin::failGlobalAllocation(0);
                standin::failGlobalLock(0);
                EXPECT_EQ(result, expected.result);
                carriedOut += result == 0 ? 1 : 0;
                if (destination) {
                    EXPECT_EQ(standin::basicStringBytes(destinationString), expected.destination);
                }
                if (source && shape != 2) {
                    EXPECT_EQ(standin::basicStringBytes(sourceString), *source);
                }
                standin::destroyBasicString(sourceString);
                if (shape != 2) {
                    standin::destroyBasicString(destinationString);
                }
                ++comparedTransforms;
            }

            // Every live control as the model has it.
            std::size_t blocks = blocksBefore_;
            for (const auto& [controlNumber, handle] : sequence.controls) {
                SCOPED_TRACE(::testing::Message() << "control " << controlNumber);
                const morvane::model::Control& expected = model.control(controlNumber);
                standin::VbProgram& program = programOf(controlNumber);
                EXPECT_EQ(number(program, handle, "Status"), expected.status);
                EXPECT_EQ(faults(program, handle), expected.faults);
                EXPECT_EQ(number(program, handle, "Handle"), expected.handle);
                EXPECT_EQ(number(program, handle, "DESMode"), expected.desMode);
                EXPECT_EQ(number(program, handle, "BlockSize"), expected.blockSize);
                EXPECT_EQ(number(program, handle, "BufferSize"), expected.bufferSize);
                EXPECT_EQ(number(program, handle, "ParityCheck"), expected.parityCheck);
                EXPECT_EQ(text(program, handle, "CipherKey"), expected.cipherKey);
                EXPECT_EQ(text(program, handle, "InitVector"), expected.initVector);
                if (const auto* instance = model.instances().find(expected.handle);
                    expected.runTime && instance != nullptr) {
                    blocks += 1 + (instance->hasWorkBuffer ? 1 : 0);
                }
            }
            EXPECT_EQ(standin::liveGlobalBlocks(), blocks)
                << "one block per instance record and one per work buffer";
            ++comparedSteps;
            if (HasFailure()) {
                return;
            }
        }
        endAll();
        ASSERT_EQ(standin::liveGlobalBlocks(), blocksBefore_);
    }
    std::printf(
        "control model: %d sequences, %d steps compared (%d transforms, %d of them carried "
        "out), %d memory refusals (allocation or lock) injected\n",
        Sequences, comparedSteps, comparedTransforms, carriedOut, injectedFailures);
}

}  // namespace
