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

#include "morvane/mv_functions.h"
#include "standin/hooks/kernel_control.hpp"
#include "standin/loader.hpp"
#include "tests/control/cipher_model.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

using morvane::model::Block8;
using morvane::model::Bytes;
using morvane::model::StringMemoryRefusal;

// Plays random programs against the loaded library and a ControlModel side by side. For each
// sequence the test builds a ProgramRun, which starts its hosts through the fixture, looks up the
// exported functions and lists the controls by the model's number and the host's handle. Its step
// method does one thing to both sides, then compare checks the properties and the kernel's blocks.
// A memory refusal is armed before the library's call, reported to the model and disarmed
// afterwards. After a sequence endAll must bring the block count back to where it began.
constexpr int Sequences = 300;
constexpr int StepsPerSequence = 200;

// The functions as a program declares them.
using BufferFunction = decltype(&MVENCRYPTBUFFER);
using StringFunction = decltype(&MVENCRYPTSTRING);
using ResetFunction = decltype(&MVRESET);

// A sequence owns one engine, and everything random in it is drawn from there, so one more draw
// anywhere changes the rest of that program.
class Random {
  public:
    explicit Random(unsigned seed) : engine_(seed) {}
    int between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    bool chance(int percent) { return between(1, 100) <= percent; }
    // The list must not be empty, or the upper bound would be -1, below the lower one, which the
    // distribution does not allow. The result refers into the list, so it holds only as long as
    // the list is unchanged.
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
    // The bytes of these keys all have odd parity, so a parity check alone would not turn them
    // away.
    static const std::vector<std::string> Weak{"0101010101010101", "FEFEFEFEFEFEFEFE",
                                               "e001e001f101f101", "1f1f1f1f0e0e0e0e"};
    if (random.chance(8)) {
        return random.oneOf(Weak);
    }
    Bytes key = random.bytes(8);
    if (random.chance(50)) {
        for (std::uint8_t& byte : key) {
            // Flips the lowest bit of a byte with an even number of ones: 0x05 has two and becomes
            // 0x04, while 0x04 has one and stays.
            byte = static_cast<std::uint8_t>(byte ^ ((std::popcount(byte) + 1) % 2));
        }
    }
    // One case for the whole text; goodKeyText mixes the two.
    const char* digits = random.chance(50) ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : key) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    // Three of the ten draws alter the text and seven leave it as it is.
    switch (random.between(0, 9)) {
        case 0:
            // Keeps 0 to 15 digits, so the text is too short and at times empty.
            return text.substr(0, static_cast<std::size_t>(random.between(0, 15)));
        case 1:
            // Puts one of four characters, none of them a hexadecimal digit, at any of the 16
            // places.
            text[static_cast<std::size_t>(random.between(0, 15))] = "g x-"[random.between(0, 3)];
            return text;
        case 2:
            // The first 16 characters are still good digits, so this tests how text beyond them is
            // treated.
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
    // The method is const but the bytes are not: the transforms write through this address, and
    // bytes then copies out what they left.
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
        // The high digit is in lower case and the low one in upper, so a byte such as 0xAB is
        // written aB and the parser meets both cases in one text.
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0x0F];
    }
    return text;
}

// Counts for the test's output.
struct Tally {
    int steps = 0;
    int transforms = 0;
    // Transforms with result 0. Set against transforms, it shows whether the run exercised the
    // cipher or mostly its error returns.
    int carriedOut = 0;
    int refusals = 0;
};

// Ties the run to the kernel: it notes the live blocks at the start, which compare builds on after
// each step, and expects the same number when the hosts have ended.
class ModelBasedTest : public ControlHost {
  protected:
    void SetUp() override {
        // The base class goes first, so whatever it allocates belongs to the starting count.
        ControlHost::SetUp();
        blocksBefore_ = standin::liveGlobalBlocks();
    }
    void TearDown() override {
        // Refusals are cancelled before the hosts end, as a test that stopped early may have left
        // one armed. The blocks are counted last, when the base class has ended the hosts and
        // their controls are gone.
        standin::failGlobalAllocation(0);
        standin::failGlobalLock(0);
        ControlHost::TearDown();
        EXPECT_EQ(standin::liveGlobalBlocks(), blocksBefore_);
    }

    // One random program run beside the model: a run-time program, sometimes a design-time one
    // beside it, and their controls.
    class ProgramRun {
      public:
        ProgramRun(ModelBasedTest& host, unsigned seed, Tally& tally)
            : host_(host), random_(seed), tally_(tally) {
            // The lookups below need the loaded library, so a host has to be started first.
            running_ = &host_.start(HostMode::Run);
            // In the other runs design_ stays null, and createControl then makes run-time controls
            // only. That is what lets programOf use the pointer without a check.
            if (random_.chance(30)) {
                design_ = &host_.start(HostMode::Design);
            }
            encryptBuffer_ = exported<BufferFunction>("MVENCRYPTBUFFER");
            decryptBuffer_ = exported<BufferFunction>("MVDECRYPTBUFFER");
            encryptString_ = exported<StringFunction>("MVENCRYPTSTRING");
            decryptString_ = exported<StringFunction>("MVDECRYPTSTRING");
            reset_ = exported<ResetFunction>("MVRESET");
        }

        void step() {
            // Sixteen equal chances: four for strings, three each for buffers and single
            // properties, two for a new control and one each for the rest. Without controls a step
            // always creates one, as the other choices pick from the list.
            const int choice = random_.between(0, 15);
            if (controls_.empty() || choice <= 1) {
                createControl();
                return;
            }
            // A copy of the entry and not a reference, because destroyControl erases it from the
            // list.
            const auto [chosen, control] = random_.oneOf(controls_);
            if (choice == 2) {
                destroyControl(chosen, control);
            } else if (choice <= 5) {
                setOneProperty(chosen, control);
            } else if (choice == 6) {
                configure(chosen, control);
            } else if (choice == 7) {
                readRandomKey(chosen, control);
            } else if (choice == 8) {
                // MVRESET takes a handle and not a control, so it is also tried with handles that
                // may name no instance.
                const std::int16_t handle = pickHandle();
                EXPECT_EQ(reset_(handle), model_.reset(handle));
            } else if (choice <= 11) {
                transformBuffer();
            } else {
                transformString();
            }
        }

        // Every live control as the model has it, and one kernel block per instance record and
        // per work buffer.
        void compare() {
            // Counted from the model: with two run-time controls that have instances, one of them
            // with a work buffer, 3 blocks are expected above the starting count.
            std::size_t blocks = host_.blocksBefore_;
            for (const auto& [number, control] : controls_) {
                SCOPED_TRACE(::testing::Message() << "control " << number);
                const morvane::model::Control& expected = model_.control(number);
                standin::VbProgram& program = programOf(number);
                EXPECT_EQ(ControlHost::number(program, control, "Status"), expected.status);
                EXPECT_EQ(ControlHost::faults(program, control), expected.faults);
                EXPECT_EQ(ControlHost::number(program, control, "Handle"), expected.handle);
                EXPECT_EQ(ControlHost::number(program, control, "DESMode"), expected.desMode);
                EXPECT_EQ(ControlHost::number(program, control, "BlockSize"), expected.blockSize);
                EXPECT_EQ(ControlHost::number(program, control, "BufferSize"), expected.bufferSize);
                EXPECT_EQ(ControlHost::number(program, control, "ParityCheck"),
                          expected.parityCheck);
                EXPECT_EQ(ControlHost::text(program, control, "CipherKey"), expected.cipherKey);
                EXPECT_EQ(ControlHost::text(program, control, "InitVector"), expected.initVector);
                const auto* instance = model_.instances().find(expected.handle);
                if (expected.runTime && instance != nullptr) {
                    // Design-time controls add nothing. Without the runTime check, one whose
                    // Handle matched a live instance would have that instance counted a second
                    // time.
                    blocks += 1 + (instance->hasWorkBuffer ? 1 : 0);
                }
            }
            // Compared at each step, so a leaked block is reported at the step that lost it.
            EXPECT_EQ(standin::liveGlobalBlocks(), blocks)
                << "one block per instance record and one per work buffer";
            ++tally_.steps;
        }

      private:
        using Entry = std::pair<int, HCTL>;  // the model's number and the host's handle

        template <typename Function>
        Function exported(const char* name) {
            // The cast cannot check the signature; it fits because the function types are taken
            // from the declarations in mv_functions.h.
            auto function = reinterpret_cast<Function>(GetProcAddress(host_.library, name));
            EXPECT_NE(function, nullptr) << name;
            return function;
        }

        standin::VbProgram& programOf(int number) {
            // A control's handle belongs to the host that created it, so the right program has to
            // be asked. The model remembers which kind each control is.
            return model_.control(number).runTime ? *running_ : *design_;
        }

        // A handle a program might pass: mostly one of its controls', else anything near.
        std::int16_t pickHandle() {
            if (!controls_.empty() && random_.chance(80)) {
                return model_.control(random_.oneOf(controls_).first).handle;
            }
            // Goes a little past both ends of the usual handles and can still meet a live one by
            // chance, so the model decides what to expect.
            return static_cast<std::int16_t>(random_.between(-2, 21));
        }

        // Most often at run time; now and then the instance record is refused.
        void createControl() {
            // Caps the list at 24, design-time controls included. The step then changes nothing,
            // but it is still compared.
            if (controls_.size() >= 24) {
                return;
            }
            const bool runTime = design_ == nullptr || random_.chance(85);
            // compare expects no blocks for a design-time control, so a refusal armed for one
            // would be left unused while the model was told of it.
            const bool refuse = runTime && random_.chance(8);
            if (refuse) {
                ++tally_.refusals;
                // The block or its lock is refused with equal chance; for the model both are the
                // same failure.
                random_.chance(50) ? standin::failGlobalAllocation(1) : standin::failGlobalLock(1);
            }
            const HCTL created = host_.create(runTime ? *running_ : *design_);
            // Disarmed right after the call, so that an unused refusal cannot hit a later step.
            standin::failGlobalAllocation(0);
            standin::failGlobalLock(0);
            controls_.emplace_back(model_.create(runTime, !refuse), created);
        }

        void destroyControl(int chosen, HCTL control) {
            // The order matters: programOf asks the model about the number, so the model may
            // forget the control only afterwards.
            programOf(chosen).destroyControl(control);
            model_.destroy(chosen);
            std::erase(controls_, Entry{chosen, control});
        }

        // Gives one value to both sides. Random values are drawn once, as the argument of this
        // call, so the control and the model cannot receive different ones. The caller arms any
        // refusal before it.
        template <typename Value, typename ModelStep>
        void set(int chosen, HCTL control, const char* property, const Value& value,
                 ModelStep modelStep) {
            ControlHost::set(programOf(chosen), control, property, value);
            modelStep(value);
        }

        // One setting, with values good and bad.
        void setOneProperty(int chosen, HCTL control) {
            auto& model = model_;
            switch (random_.between(0, 5)) {
                // Bad modes start at 4, and bad ParityCheck values at 2, so here the bad draws
                // never overlap the good ones.
                case 0:
                    set(chosen, control, "DESMode",
                        random_.chance(90) ? random_.between(0, 3) : random_.between(4, 255),
                        [&](int mode) { model.setDesMode(chosen, mode); });
                    break;
                case 1:
                    set(chosen, control, "CipherKey", keyText(random_),
                        [&](const std::string& text) { model.setCipherKey(chosen, text); });
                    break;
                case 2:
                    set(chosen, control, "InitVector", keyText(random_),
                        [&](const std::string& text) { model.setInitVector(chosen, text); });
                    break;
                // The range from -9 to 99 also contains good widths such as 16, so the model has
                // to tell good from bad.
                case 3:
                    set(chosen, control, "BlockSize",
                        random_.chance(80) ? 8 * random_.between(1, 8) : random_.between(-9, 99),
                        [&](int bits) {
                            model.setBlockSize(chosen, static_cast<std::int16_t>(bits));
                        });
                    break;
                case 4: {
                    const int size =
                        random_.chance(90) ? random_.between(0, 40) : random_.between(-2, 300);
                    // Only sizes from 0 up are combined with a refusal; a negative size is tried
                    // on its own.
                    const bool refuse = size >= 0 && random_.chance(10);
                    if (refuse) {
                        ++tally_.refusals;
                        standin::failGlobalAllocation(1);
                    }
                    set(chosen, control, "BufferSize", size, [&](int) {
                        model.setBufferSize(chosen, static_cast<std::int16_t>(size), !refuse);
                    });
                    // Cancelled even if the setting never asked for memory, or the refusal would
                    // strike a step whose model expects success.
                    standin::failGlobalAllocation(0);
                    break;
                }
                default:
                    set(chosen, control, "ParityCheck",
                        random_.chance(85) ? random_.between(0, 1) : random_.between(2, 255),
                        [&](int flag) { model.setParityCheck(chosen, flag); });
                    break;
            }
        }

        // What a program does before it encrypts: every setting, with good values.
        void configure(int chosen, HCTL control) {
            auto& model = model_;
            // Drawn first because the block size depends on it: modes 0 and 1 get the full 64
            // bits, modes 2 and 3 any whole number of bytes, such as 24 bits. The buffer size is
            // drawn without regard to either, so 20 bytes with blocks of 8 leave 4 over.
            const int mode = random_.between(0, 3);
            set(chosen, control, "DESMode", mode, [&](int) { model.setDesMode(chosen, mode); });
            set(chosen, control, "CipherKey", goodKeyText(random_),
                [&](const std::string& text) { model.setCipherKey(chosen, text); });
            set(chosen, control, "InitVector", goodKeyText(random_),
                [&](const std::string& text) { model.setInitVector(chosen, text); });
            set(chosen, control, "BlockSize", mode >= 2 ? 8 * random_.between(1, 8) : 64,
                [&](int bits) { model.setBlockSize(chosen, static_cast<std::int16_t>(bits)); });
            set(chosen, control, "BufferSize", random_.between(1, 40),
                [&](int size) { model.setBufferSize(chosen, static_cast<std::int16_t>(size)); });
        }

        // A fresh key each time, in lower case, with odd parity when ParityCheck asks.
        void readRandomKey(int chosen, HCTL control) {
            // The model cannot foretell a random key, so its form is checked and not its value.
            const std::string key = ControlHost::text(programOf(chosen), control, "RandomKey");
            const auto parsed = morvane::model::parseText(key);
            // An ASSERT leaves this method only; the failure then ends the test after compare.
            ASSERT_EQ(key.size(), 16u);
            ASSERT_EQ(parsed.status, 0) << key;
            EXPECT_EQ(key.find_first_of("ABCDEF"), std::string::npos) << key;
            if (model_.control(chosen).parityCheck != 0) {
                // A popcount with remainder 1 is odd parity. Without ParityCheck both parities are
                // allowed, so nothing is checked.
                for (std::uint8_t byte : parsed.bytes) {
                    EXPECT_EQ(std::popcount(byte) % 2, 1) << key;
                }
            }
        }

        // Over exactly the instance's bufferSize bytes; now and then no source or destination,
        // or the same buffer for both.
        void transformBuffer() {
            const std::int16_t handle = pickHandle();
            const auto* instance = model_.instances().find(handle);
            // Without an instance the buffers have no bytes, so a write through a bad handle would
            // land outside them.
            const std::size_t size =
                instance == nullptr ? 0 : static_cast<std::size_t>(instance->bufferSize);
            const bool encrypting = random_.chance(50);
            // Shape 0 passes no source, 1 no destination and 2 one buffer for both; the seven
            // others pass two separate buffers.
            const int shape = random_.between(0, 9);
            std::optional<Bytes> source = random_.bytes(size);
            // For shape 2 the model is given equal bytes twice, as it works on values and knows
            // nothing of shared addresses.
            std::optional<Bytes> destination =
                shape == 2 ? source : std::optional<Bytes>(random_.bytes(size));
            if (shape == 0) {
                source.reset();
            } else if (shape == 1) {
                destination.reset();
            }
            // Buffers are made even for a missing side, filled with zeros, but then a null pointer
            // is passed in place of their address.
            const ExactBuffer sourceBuffer(source.value_or(Bytes(size)));
            const ExactBuffer destinationBuffer(destination.value_or(Bytes(size)));
            std::uint8_t* from = source ? sourceBuffer.data() : nullptr;
            // In shape 2 both pointers are the same, so the library overwrites the bytes it reads
            // from.
            std::uint8_t* to = !destination ? nullptr
                               : shape == 2 ? sourceBuffer.data()
                                            : destinationBuffer.data();
            const auto expected = model_.transformBuffer(handle, encrypting, source, destination);
            const std::int16_t result =
                encrypting ? encryptBuffer_(handle, from, to) : decryptBuffer_(handle, from, to);
            EXPECT_EQ(result, expected.result);
            // Checked whatever the result is, so a refused call that still wrote something is
            // found too.
            if (destination) {
                EXPECT_EQ((shape == 2 ? sourceBuffer : destinationBuffer).bytes(),
                          expected.destination);
            }
            count(result);
        }

        // Sources around the buffer size, null or shared strings, and now and then memory the
        // kernel refuses.
        void transformString() {
            const std::int16_t handle = pickHandle();
            const auto* instance = model_.instances().find(handle);
            // A handle without an instance gets sources as if for a buffer of 8 bytes, so the
            // strings still hold something.
            const int bufferSize = instance == nullptr ? 8 : instance->bufferSize;
            const bool encrypting = random_.chance(50);
            // Lengths run from 2 below the buffer size to 12 above it and are cut off at 0: size 1
            // with draw -2 would be -1 and gives an empty source.
            std::optional<Bytes> source = random_.bytes(
                static_cast<std::size_t>(std::max(0, bufferSize + random_.between(-2, 12))));
            std::optional<Bytes> destination =
                random_.bytes(static_cast<std::size_t>(random_.between(0, 20)));
            const int shape = random_.between(0, 9);
            if (shape == 0) {
                source.reset();
            } else if (shape == 1) {
                destination.reset();
            } else if (shape == 2) {
                destination = source;
            }
            const HLSTR sourceString = source ? standin::createBasicString(*source) : 0;
            // Shape 2 passes one string twice, so the library writes its result into the string it
            // reads from. A handle of 0 is passed for a missing string.
            const HLSTR destinationString = shape == 2    ? sourceString
                                            : destination ? standin::createBasicString(*destination)
                                                          : 0;
            // Armed only when the strings exist, so that creating them cannot use up the refusal
            // meant for the transform.
            const StringMemoryRefusal refusal = refuseStringMemory();
            const auto expected =
                model_.transformString(handle, encrypting, source, destination, refusal);
            const std::int16_t result =
                encrypting ? encryptString_(handle, sourceString, destinationString)
                           : decryptString_(handle, sourceString, destinationString);
            // Cancelled before the strings are read back, as a call that ended early may not have
            // met the refusal.
            standin::failGlobalAllocation(0);
            standin::failGlobalLock(0);
            EXPECT_EQ(result, expected.result);
            if (destination) {
                EXPECT_EQ(standin::basicStringBytes(destinationString), expected.destination);
            }
            // A source of its own must come back unchanged. In shape 2 it is also the destination
            // and was compared above.
            if (source && shape != 2) {
                EXPECT_EQ(standin::basicStringBytes(sourceString), *source);
            }
            standin::destroyBasicString(sourceString);
            // In shape 2 both names stand for one string, which must be destroyed once only.
            if (shape != 2) {
                standin::destroyBasicString(destinationString);
            }
            count(result);
        }

        // Arms the kernel to refuse the work buffer's lock or the output block (taken or
        // locked), now and then.
        StringMemoryRefusal refuseStringMemory() {
            // The returned value tells the model which memory is refused, so it has to match what
            // is armed here.
            if (!random_.chance(8)) {
                return StringMemoryRefusal::None;
            }
            ++tally_.refusals;
            if (random_.chance(50)) {
                // The number says which lock fails. The work buffer's lock is the first in a
                // string transform and the output block's the second, so a change in that order
                // needs new numbers here.
                standin::failGlobalLock(1);
                return StringMemoryRefusal::WorkBufferLock;
            }
            // Whether the output block is not given or cannot be locked, the outcome must be the
            // same, so both return one value.
            random_.chance(50) ? standin::failGlobalAllocation(1) : standin::failGlobalLock(2);
            return StringMemoryRefusal::OutputBlock;
        }

        void count(std::int16_t result) {
            ++tally_.transforms;
            // Result 0 means the transform was carried out; any other result is counted as a call
            // only.
            tally_.carriedOut += result == 0 ? 1 : 0;
        }

        // The fixture and the tally outlive the run: a run lasts one sequence, while the tally
        // adds up over all of them.
        ModelBasedTest& host_;
        Random random_;
        Tally& tally_;
        morvane::model::ControlModel model_;
        // Holds the controls alive on both sides. Entries come and go only together with the
        // model's, so a number found here is always valid for model_.control.
        std::vector<Entry> controls_;
        // The fixture hands out both programs and ends them through endAll; the run only borrows
        // them.
        standin::VbProgram* running_ = nullptr;
        standin::VbProgram* design_ = nullptr;
        BufferFunction encryptBuffer_ = nullptr;
        BufferFunction decryptBuffer_ = nullptr;
        StringFunction encryptString_ = nullptr;
        StringFunction decryptString_ = nullptr;
        ResetFunction reset_ = nullptr;
    };

    std::size_t blocksBefore_ = 0;
};

TEST_F(ModelBasedTest, RandomProgramsAgreeWithTheModel) {
    Tally tally;
    for (int sequence = 0; sequence < Sequences; ++sequence) {
        SCOPED_TRACE(::testing::Message() << "sequence " << sequence);
        // Sequence 0 gets seed 3 and sequence 1 gets 104732, so a failing sequence is repeated by
        // its number alone.
        ProgramRun run(*this, static_cast<unsigned>(sequence) * 104729u + 3u, tally);
        for (int step = 0; step < StepsPerSequence; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            run.step();
            run.compare();
            // Stops at the first step that differs, since everything after it would differ as
            // well; TearDown then ends the hosts.
            if (HasFailure()) {
                return;
            }
        }
        // The run still points to the hosts, so it must not be used after this.
        endAll();
        // An ASSERT, as a block left over here would falsify the counts of all later sequences.
        ASSERT_EQ(standin::liveGlobalBlocks(), blocksBefore_);
    }
    std::printf(
        "control model: %d sequences, %d steps compared (%d transforms, %d of them carried "
        "out), %d memory refusals (allocation or lock) injected\n",
        Sequences, tally.steps, tally.transforms, tally.carriedOut, tally.refusals);
}

}  // namespace
