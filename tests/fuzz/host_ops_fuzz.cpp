// The input decodes into a sequence of what Visual Basic programs do with the control: take the
// library up at run time (and sometimes a second program at design or break time), create and
// destroy controls, set any property by index to any number or text, read any property, ask for
// help and the About box, handle Fault in ways that act back on the control, and call every
// exported function with any handle, with buffers of exactly the instance's size (or of no size
// at all where the call must be refused), with live, stale and null strings.
//
// After every step each live control's Status is 0 or 100..117 and its Handle -1 or 0..19, no
// two controls share an instance, every result is one the function may give, and the kernel
// holds exactly one block per instance record and one per work buffer. At the end, with
// everything destroyed, no block, host string, basic string or window is left.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standin/hooks/dialog_control.hpp"
#include "standin/hooks/help_control.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "standin/hooks/user_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/user.hpp"
#include "standin/vb_program.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/loaded_library.hpp"

namespace morvane::fuzz {
namespace {

using standin::HostMode;
using standin::PropertyValue;
using standin::VbProgram;

// The cap counts every control a session ever creates, because destroyed ones stay in controls_.
// Going past 20 lets the library run out of instances, so that a control with Handle -1 and Status
// 113 can come up.
constexpr std::size_t MostControls = 26;  // more than the library's 20 instances
constexpr std::size_t MostStrings = 8;
// Drawn indexes run from 0 to 22, so the host and the library also see indexes that name no
// property.
constexpr WORD PropertyIndexes = 23;  // the 20 of the model and a few past its end
constexpr WORD AboutIndex = 18;
constexpr WORD RandomKeyIndex = 12;
constexpr WORD BufferSizeIndex = 14;

// What a Fault handler does back to its control while the event is raised.
enum class Reaction { Nothing, DestroyControl, ChangeMode, ReadRandomKey, Reset };

// What the session expects of one control, kept beside the real one. A record is never removed or
// moved, only marked not alive: Fault handlers hold raw pointers to it, and its old handle is used
// later to check that calls on a destroyed control are refused.
struct TrackedControl {
    VbProgram* program = nullptr;
    HCTL handle = 0;
    // False for controls of the second program. Their instance stays -1, they own no blocks, and
    // ownerOf never returns them.
    bool runTime = false;
    std::int16_t instance = -1;    // the control's Handle at run time
    // Stays 0 until a BufferSize has been accepted at run time. A refused BufferSize clears
    // hasWorkBuffer but leaves this at the last accepted size.
    std::int16_t bufferBytes = 0;  // what the instance's transforms cover
    bool hasWorkBuffer = false;
    Reaction reaction = Reaction::Nothing;
    bool alive = true;
};

bool isStatus(std::int32_t status) {
    return status == 0 || (status >= 100 && status <= 117);
}

// Carries one fuzz input from start to finish. The input is held by reference and must outlive the
// session.
class Session {
  public:
    explicit Session(FuzzedDataProvider& input) : input_(input) {}

    // Both programs get the same version, and the second exists for only some inputs. An empty
    // input gives version 0x0100, no second program and no steps, so just loading and unloading is
    // checked.
    void run() {
        const WORD versions[] = {0x0100, 0x0200, 0x0300};
        const WORD version = versions[input_.ConsumeIntegralInRange<int>(0, 2)];
        running_ = start(HostMode::Run, version);
        if (input_.ConsumeBool()) {
            other_ = start(input_.ConsumeBool() ? HostMode::Design : HostMode::Break, version);
        }
        // The loop ends because step() draws its choice first, which takes at least one byte of
        // the input each time.
        while (input_.remaining_bytes() > 0) {
            step();
            checkInvariants();
        }
        finish();
    }

  private:
    std::unique_ptr<VbProgram> start(HostMode mode, WORD version) {
        auto program = std::make_unique<VbProgram>(mode, version);
        requireHost(program->loadControlLibrary(libraryPath()).error,
                    "a program takes the library up");
        return program;
    }

    // ---- picking ------------------------------------------------------------------------

    TrackedControl* pickControl() {
        // Without this, size() - 1 would wrap round to the largest size_t. The control returned
        // may already be destroyed, so callers that need a live one must check alive themselves.
        if (controls_.empty()) {
            return nullptr;
        }
        return controls_[input_.ConsumeIntegralInRange<std::size_t>(0, controls_.size() - 1)].get();
    }

    // A handle a program might pass: mostly its control's; else none, the edges, a free slot
    // or anything. (Where the input has run out, the first choice of each range is taken.)
    std::int16_t pickHandle() {
        switch (input_.ConsumeIntegralInRange<int>(0, 5)) {
            case 2:
                return -1;
            // -1 is the Handle of a control without an instance, and 20 is the first number past
            // the last slot, 19.
            case 3:
                return 20;
            case 4:
                return input_.ConsumeIntegral<std::int16_t>();
            case 5:
                return static_cast<std::int16_t>(input_.ConsumeIntegralInRange<int>(0, 19));
            default: {
                const TrackedControl* control = pickControl();
                // The control may be destroyed, which makes this a stale handle, or its slot may
                // belong to a newer control by now. Callers that need to know which it is ask
                // ownerOf.
                return control == nullptr ? std::int16_t{0} : control->instance;
            }
        }
    }

    // The live run-time control whose instance the handle names, if any.
    TrackedControl* ownerOf(std::int16_t instance) {
        // The range check comes first because controls without an instance carry -1: a search for
        // -1 would otherwise find one of them and call it an owner.
        if (instance < 0 || instance >= 20) {
            return nullptr;
        }
        for (auto& control : controls_) {
            if (control->alive && control->runTime && control->instance == instance) {
                return control.get();
            }
        }
        return nullptr;
    }

    // Small numbers, multiples of 8 from 0 to 72, a middle range, the edges of 8 and 16 bits, or
    // any 32-bit value. 65536 is there because its low 16 bits are all zero, so a careless
    // narrowing would turn it into 0.
    std::int32_t pickNumber() {
        switch (input_.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                return input_.ConsumeIntegralInRange<std::int32_t>(-2, 70);
            case 1:
                return 8 * input_.ConsumeIntegralInRange<std::int32_t>(0, 9);
            case 2:
                return input_.ConsumeIntegralInRange<std::int32_t>(0, 600);
            case 3: {
                const std::int32_t edges[] = {-32768, 32767, -1, 255, 256, 65536, 4096};
                return edges[input_.ConsumeIntegralInRange<int>(0, 6)];
            }
            default:
                return input_.ConsumeIntegral<std::int32_t>();
        }
    }

    std::string pickText() {
        // With the input used up this branch is taken and each draw gives its lowest value, so the
        // text becomes sixteen '0' characters.
        if (!input_.ConsumeBool()) {
            // Key-like: hexadecimal digits of either case, sometimes too few or with a stray
            // character.
            static constexpr char Digits[] = "0123456789abcdefABCDEF";
            std::string text;
            std::size_t length = 16 + input_.ConsumeIntegralInRange<std::size_t>(0, 4);
            // One text in eight is cut to 0..15 digits, too short for a key. The others have 16 to
            // 20, so digits beyond the 16th are tried as well.
            if (input_.ConsumeIntegralInRange<int>(0, 7) == 7) {
                length = input_.ConsumeIntegralInRange<std::size_t>(0, 15);
            }
            for (std::size_t index = 0; index < length; ++index) {
                text += Digits[input_.ConsumeIntegralInRange<int>(0, 21)];
            }
            // The empty test protects size() - 1 below, since the short branch above can give a
            // length of 0. The stray character can be any byte, also a zero, which ends the text
            // early for code that reads it as a C string.
            if (input_.ConsumeIntegralInRange<int>(0, 7) == 7 && !text.empty()) {
                text[input_.ConsumeIntegralInRange<std::size_t>(0, text.size() - 1)] =
                    input_.ConsumeIntegral<char>();
            }
            return text;
        }
        return input_.ConsumeRandomLengthString(40);
    }

    // The value is drawn without regard to the property it is meant for, so text reaches numeric
    // properties and numbers reach text ones. The host may refuse these, and setPropertyTo accepts
    // that.
    PropertyValue pickValue() {
        if (input_.ConsumeBool()) {
            return pickNumber();
        }
        return pickText();
    }

    HLSTR pickString() {
        switch (input_.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                return 0;
            case 1:
                // Strings that makeString has destroyed, passed on purpose. When there are none
                // yet, the null string stands in.
                if (!staleStrings_.empty()) {
                    return staleStrings_[input_.ConsumeIntegralInRange<std::size_t>(
                        0, staleStrings_.size() - 1)];
                }
                return 0;
            // Four choices in six give a live string. Two calls can return the same one, so a
            // source and a destination picked separately may still coincide.
            default:
                if (strings_.empty()) {
                    return 0;
                }
                return strings_[input_.ConsumeIntegralInRange<std::size_t>(0, strings_.size() - 1)];
        }
    }

    // ---- steps --------------------------------------------------------------------------

    void step() {
        // Sixteen equal choices, with repeated cases as weights: setting a property comes up three
        // times in sixteen, destroying a control once. A new case has to take its number from an
        // existing one or widen the range.
        switch (input_.ConsumeIntegralInRange<int>(0, 15)) {
            case 0:
            case 1:
                createControl();
                break;
            case 2:
                destroyControl();
                break;
            case 3:
            case 4:
            case 5:
                setProperty();
                break;
            case 6:
                getProperty();
                break;
            case 7:
            case 8:
                transformBuffer();
                break;
            case 9:
            case 10:
                transformString();
                break;
            case 11:
                makeString();
                break;
            case 12:
                keyFunctions();
                break;
            case 13:
                require(isOneOf(exports().reset(pickHandle()), {0, 114}), "MVRESET result");
                break;
            case 14:
                if (input_.ConsumeBool()) {
                    chooseReaction();
                } else {
                    configure();
                }
                break;
            default:
                askHost();
                break;
        }
    }

    void createControl() {
        // Destroyed controls count here too. Once 26 have been created, this step does nothing for
        // the rest of the session.
        if (controls_.size() >= MostControls) {
            return;
        }
        // The second program gets about a quarter of the controls. The draw is made only when that
        // program exists.
        VbProgram* program =
            other_ && input_.ConsumeIntegralInRange<int>(0, 3) == 0 ? other_.get() : running_.get();
        const auto created = program->createControl("Tarnwell");
        requireHost(created.error, "a control is created");
        auto control = std::make_unique<TrackedControl>();
        control->program = program;
        control->handle = created.value;
        control->runTime = program == running_.get();
        if (control->runTime) {
            control->instance = static_cast<std::int16_t>(number(*control, "Handle"));
            const std::int32_t status = number(*control, "Status");
            // With 20 run-time controls alive, the next one is still created without a host error,
            // but has Handle -1 and Status 113.
            require(control->instance == -1 ? status == 113 : status == 0,
                    "a run-time control has an instance and Status 0, or none and 113");
        }
        // The address is taken before the move empties the unique_ptr. It stays right when the
        // vector grows, as only the owning pointers move and not the records.
        TrackedControl* tracked = control.get();
        controls_.push_back(std::move(control));
        installHandler(*tracked);
    }

    void destroyControl() {
        TrackedControl* control = pickControl();
        if (control == nullptr) {
            return;
        }
        // Destroying a dead control a second time is tried on purpose and must be refused. But if
        // its handle now belongs to a live control, the call would destroy that one while its
        // record still said alive.
        if (!control->alive && reused(control->handle)) {
            return;
        }
        const auto status = control->program->destroyControl(control->handle);
        require(status.ok() == control->alive, "only a live control can be destroyed");
        control->alive = false;
    }

    // The host gives a destroyed control's handle to a new one once its segments come round.
    bool reused(HCTL handle) const {
        // Looks at the live controls of both programs, so a match in the other program also counts
        // as reuse. That can only skip a check, never make one fail wrongly.
        return std::any_of(controls_.begin(), controls_.end(), [handle](const auto& control) {
            return control->alive && control->handle == handle;
        });
    }

    // Aborts when the host refuses the read, so it is only for live controls and for properties
    // that exist in the control's mode.
    std::int32_t number(const TrackedControl& control, const char* name) {
        const auto value = control.program->getNumber(control.handle, name);
        requireHost(value.error, name);
        return value.value;
    }

    void setProperty() {
        TrackedControl* control = pickControl();
        if (control == nullptr) {
            return;
        }
        const WORD index = input_.ConsumeIntegralInRange<WORD>(0, PropertyIndexes - 1);
        setPropertyTo(*control, index, pickValue());
    }

    void setPropertyTo(TrackedControl& control, WORD index, const PropertyValue& value) {
        if (!control.alive) {
            if (!reused(control.handle)) {
                // Whatever the index and value, the answer must be that there is no such control.
                // Even an index past the model's end must not be reported in another way.
                require(control.program->setProperty(control.handle, index, value).error ==
                            standin::HostError::NoSuchControl,
                        "a destroyed control takes no property");
            }
            return;
        }
        // Counted before the call because Fault is raised while setProperty is still running.
        const std::size_t faultsBefore = control.program->eventCount(control.handle, "Fault");
        const auto result = control.program->setProperty(control.handle, index, value);
        // A BufferSize set at run time reports once: no Fault means the new work buffer was had
        // and the instance now covers the new size. (Status may have moved on already, in a
        // Fault handler.)
        if (result.ok() && control.alive && control.runTime && index == BufferSizeIndex) {
            control.hasWorkBuffer =
                control.program->eventCount(control.handle, "Fault") == faultsBefore;
            if (control.hasWorkBuffer) {
                // Read back instead of taken from the value, which may have been text or a number
                // wider than 16 bits. transformBuffer allocates exactly this many bytes, so a
                // wrong size here would show up as a false overrun.
                control.bufferBytes = static_cast<std::int16_t>(number(control, "BufferSize"));
            }
        }
    }

    // What a program does before it encrypts: mode, key, vector, width and size in turn, each
    // with a value that is mostly right.
    void configure() {
        TrackedControl* control = pickControl();
        if (control == nullptr || !control->alive) {
            return;
        }
        const std::int32_t mode = input_.ConsumeIntegralInRange<std::int32_t>(0, 3);
        // A draw of 0 gives 64 and a draw of 7 gives 8, so the width is always a multiple of 8
        // from 8 to 64. Size likewise counts down from 64, and an input that has run out gives 64
        // for both.
        const std::int32_t width = 64 - 8 * input_.ConsumeIntegralInRange<std::int32_t>(0, 7);
        const std::int32_t size = 64 - input_.ConsumeIntegralInRange<std::int32_t>(0, 64);
        // The elements of a braced list are evaluated from left to right, so the key text is drawn
        // before the vector text and a saved input always decodes the same way.
        const std::vector<std::pair<WORD, PropertyValue>> settings{
            {9, mode}, {10, pickText()}, {11, pickText()}, {13, width}, {BufferSizeIndex, size}};
        for (const auto& [index, value] : settings) {
            // An earlier setting may have raised Fault and its handler destroyed the control. The
            // remaining settings would then only repeat the check for a dead control.
            if (!control->alive) {
                return;
            }
            setPropertyTo(*control, index, value);
        }
    }

    void getProperty() {
        TrackedControl* control = pickControl();
        if (control == nullptr) {
            return;
        }
        const WORD index = input_.ConsumeIntegralInRange<WORD>(0, PropertyIndexes - 1);
        // Destroyed controls are read as well. Except for RandomKey the result is not looked at;
        // the call only has to return without a memory error.
        const auto value = control->program->getProperty(control->handle, index);
        if (index == RandomKeyIndex && value.ok() && control->alive) {
            const std::string& text = std::get<std::string>(value.value);
            require(text.size() == 16 &&
                        std::all_of(text.begin(), text.end(),
                                    [](char character) {
                                        return (character >= '0' && character <= '9') ||
                                               (character >= 'a' && character <= 'f');
                                    }),
                    "RandomKey is 16 lower-case hexadecimal digits");
        }
    }

    // Exactly `bytes` long on the heap, so that a byte beyond is caught.
    static std::unique_ptr<std::uint8_t[]> buffer(std::size_t bytes, std::uint8_t fill) {
        // For 0 bytes this still gives a pointer that is not null but has nothing readable behind
        // it. A refused call therefore cannot pass merely because it tested for null.
        auto memory = std::make_unique<std::uint8_t[]>(bytes);
        std::memset(memory.get(), fill, bytes);
        return memory;
    }

    void transformBuffer() {
        const std::int16_t handle = pickHandle();
        // Ownership is settled before the call. If a Fault handler destroys the control during it,
        // the result expected is still that of a live instance, and the record pointed to still
        // exists.
        const TrackedControl* owner = ownerOf(handle);
        // A call that must be refused gets buffers of no size: any byte it touched is caught.
        const std::size_t bytes =
            owner == nullptr ? 0 : static_cast<std::size_t>(owner->bufferBytes);
        auto source = buffer(bytes, 0x5A);
        auto destination = buffer(bytes, 0xA5);
        const int shape = input_.ConsumeIntegralInRange<int>(0, 4);
        void* from = shape == 0 ? nullptr : source.get();
        // Shape 0 passes no source, 1 no destination, 2 the same buffer for both, and 3 and 4 two
        // separate buffers. The in-place case matters because output is then written over input
        // that may still be needed.
        void* to = shape == 1 ? nullptr : shape == 2 ? source.get() : destination.get();
        const bool encrypt = input_.ConsumeBool();
        const std::int16_t result = encrypt ? exports().encryptBuffer(handle, from, to)
                                            : exports().decryptBuffer(handle, from, to);
        require(isOneOf(result, {0, -1, 114}), "buffer transform result");
        // Holds in both directions. Handle 20 must give 114 even with null pointers, and a live
        // instance must answer a null pointer with 0 or -1, not 114.
        require((result == 114) == (owner == nullptr),
                "114 exactly for a handle that names no instance");
    }

    void transformString() {
        const std::int16_t handle = pickHandle();
        const HLSTR source = pickString();
        // Half of the calls work in place, with one string as both source and destination.
        HLSTR destination = input_.ConsumeBool() ? source : pickString();
        // Measured before the call, because in place the transform writes to the source itself.
        const std::size_t lengthBefore = standin::basicStringBytes(source).size();
        const bool encrypt = input_.ConsumeBool();
        const std::int16_t result = encrypt ? exports().encryptString(handle, source, destination)
                                            : exports().decryptString(handle, source, destination);
        require(isOneOf(result, {0, -1, 114}), "string transform result");
        // Only success promises anything about the destination. Unlike for buffers, 114 is not
        // tied to the handle here.
        if (result == 0) {
            require(standin::basicStringBytes(destination).size() == lengthBefore,
                    "the destination takes the source's length");
        }
    }

    void makeString() {
        // At 8 strings this step always destroys one, otherwise once in four. The handle moves to
        // staleStrings_ so that pickString can pass it again, and leaves strings_ so that finish()
        // does not destroy it twice.
        if (strings_.size() >= MostStrings || input_.ConsumeIntegralInRange<int>(0, 3) == 0) {
            if (!strings_.empty()) {
                const std::size_t which =
                    input_.ConsumeIntegralInRange<std::size_t>(0, strings_.size() - 1);
                standin::destroyBasicString(strings_[which]);
                staleStrings_.push_back(strings_[which]);
                strings_.erase(strings_.begin() + static_cast<std::ptrdiff_t>(which));
            }
            return;
        }
        std::size_t length = input_.ConsumeIntegralInRange<std::size_t>(0, 80);
        // One string in eight may be up to 40000 bytes long, far more than a work buffer size
        // drawn by configure().
        if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
            length = input_.ConsumeIntegralInRange<std::size_t>(0, 40000);
        }
        std::vector<std::uint8_t> bytes = input_.ConsumeBytes<std::uint8_t>(length);
        // ConsumeBytes returns no more than what is left of the input. With 10 bytes left and a
        // length of 80, 70 spaces are added, so a short input can still make long strings.
        bytes.resize(length, 0x20);
        strings_.push_back(standin::createBasicString(bytes));
    }

    void keyFunctions() {
        const HLSTR string = pickString();
        // The same string goes to both functions, and it may be null or stale. The parity call
        // comes second because it may rewrite the string.
        require(isOneOf(exports().weakKeyString(string), {0, 1}), "MVWEAKKEYSTR result");
        require(isOneOf(exports().setParityString(string), {0, 108, 109}),
                "MVSETKEYSTRPARITY result");
        if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
            // With a null pointer the answers are known exactly: not weak, and 108.
            require(exports().weakKeyText(nullptr) == 0, "MVWEAKKEYCH with no text");
            require(exports().setParityText(nullptr) == 108, "MVSETKEYCHPARITY with no text");
            return;
        }
        const std::string text = pickText();
        // Allocated to the exact size with its terminator, so that reading on past the end is
        // caught. It is a writable copy because the parity function changes the text in place.
        auto terminated = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(terminated.get(), text.c_str(), text.size() + 1);
        require(isOneOf(exports().weakKeyText(terminated.get()), {0, 1}), "MVWEAKKEYCH result");
        require(isOneOf(exports().setParityText(terminated.get()), {0, 108, 109}),
                "MVSETKEYCHPARITY result");
    }

    void chooseReaction() {
        TrackedControl* control = pickControl();
        if (control == nullptr || !control->alive) {
            return;
        }
        // The range 0..4 must match the five values of Reaction. A value added there is never
        // chosen until the upper bound is raised.
        control->reaction = static_cast<Reaction>(input_.ConsumeIntegralInRange<int>(0, 4));
        installHandler(*control);
    }

    void installHandler(TrackedControl& control) {
        TrackedControl* tracked = &control;
        // The handler keeps pointers to the session and the record, and looks up the reaction only
        // when Fault is raised. Both must therefore outlive the program that calls it, which
        // finish() sees to.
        const auto status = control.program->onEvent(
            control.handle, "Fault", [this, tracked](HCTL, WORD) { react(*tracked); });
        requireHost(status.error, "a Fault handler is installed");
    }

    // Runs inside VBFireEvent. A reaction that raises Fault again is not repeated within it.
    void react(TrackedControl& control) {
        // The flag belongs to the session, not to one control: while one reaction runs, a Fault on
        // any other control is ignored too. Without it, a reaction that raises Fault could recurse
        // without end.
        if (reacting_ || !control.alive) {
            return;
        }
        reacting_ = true;
        switch (control.reaction) {
            case Reaction::Nothing:
                break;
            case Reaction::DestroyControl:
                control.program->destroyControl(control.handle);
                // The step that caused the Fault is still running. This mark is what tells
                // setPropertyTo and configure, once control returns to them, to leave the control
                // alone.
                control.alive = false;
                break;
            case Reaction::ChangeMode:
                control.program->setProperty(control.handle, "DESMode",
                                             std::int32_t{control.instance & 3});
                break;
            case Reaction::ReadRandomKey:
                control.program->getText(control.handle, "RandomKey");
                break;
            case Reaction::Reset:
                exports().reset(control.instance);
                break;
        }
        // Every case has to reach this line. A return from inside the switch would silence all
        // reactions for the rest of the session.
        reacting_ = false;
    }

    void askHost() {
        TrackedControl* control = pickControl();
        if (control == nullptr || !control->alive) {
            return;
        }
        if (input_.ConsumeBool()) {
            const WORD request = input_.ConsumeIntegral<WORD>();
            // Any 16-bit request is allowed, and the reply is not checked.
            control->program->sendControlMessage(control->handle, VBM_HELP, request, 0);
            return;
        }
        if (input_.ConsumeBool()) {
            // The commands are queued before the popup is opened, and clearDialogInput below drops
            // any that were not taken, so that they cannot reach a dialog of a later step.
            standin::queueDialogCommand(input_.ConsumeBool() ? 998 : 1);
            standin::queueDialogCommand(1);
        }
        const WORD index =
            input_.ConsumeBool() ? AboutIndex : input_.ConsumeIntegralInRange<WORD>(0, 25);
        const HWND popup = control->program->openPropertyPopup(control->handle, index);
        if (popup != 0) {
            // The window returned is left to the caller to close. If it stayed open, finish()
            // would count it as left over.
            DestroyWindow(popup);
        }
        standin::clearDialogInput();
    }

    // ---- checks -------------------------------------------------------------------------

    static bool isOneOf(std::int16_t value, std::initializer_list<std::int16_t> allowed) {
        return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
    }

    void checkInvariants() {
        // Starts from the count at construction and adds what each control should own. Two
        // instances of which one has a work buffer make 3 more blocks. A block that a step
        // allocates for its own use must be freed by the end of that step, or the totals differ.
        std::size_t expectedBlocks = blocksBefore_;
        std::vector<std::int16_t> taken;
        for (const auto& control : controls_) {
            if (!control->alive) {
                continue;
            }
            require(control->program->isControl(control->handle), "a live control is known");
            require(isStatus(number(*control, "Status")), "Status is 0 or 100..117");
            const std::int32_t handle = number(*control, "Handle");
            require(handle >= -1 && handle <= 19, "Handle is -1 or 0..19");
            // Controls of the second program are checked for Status and the range of Handle, but
            // add no blocks.
            if (!control->runTime) {
                continue;
            }
            require(handle == control->instance, "a control keeps its Handle");
            // A control without an instance adds nothing to the count, and several of them may
            // share the value -1.
            if (handle != -1) {
                require(std::find(taken.begin(), taken.end(), handle) == taken.end(),
                        "no two controls share an instance");
                taken.push_back(static_cast<std::int16_t>(handle));
                expectedBlocks += 1 + (control->hasWorkBuffer ? 1 : 0);
            }
        }
        require(standin::liveGlobalBlocks() == expectedBlocks,
                "one block per instance record and one per work buffer");
    }

    void finish() {
        for (const auto& control : controls_) {
            if (control->alive) {
                requireHost(control->program->destroyControl(control->handle).error,
                            "a live control is destroyed");
            }
        }
        // Strings in staleStrings_ were destroyed when they were put there and must not be
        // destroyed again.
        for (HLSTR string : strings_) {
            standin::destroyBasicString(string);
        }
        // The programs go before controls_, since their Fault handlers point into it, and before
        // the counts below, so that whatever unloading should release is included.
        running_.reset();
        other_.reset();
        standin::clearDialogRecords();
        standin::clearHelpRequests();
        // Compared with the count at the start and not with zero: the process runs many inputs,
        // and something may already have been allocated before this session.
        require(standin::liveGlobalBlocks() == blocksBefore_, "no global block is left");
        require(standin::liveHostStrings() == hostStringsBefore_, "no host string is left");
        require(standin::liveBasicStrings() == basicStringsBefore_, "no basic string is left");
        require(standin::liveWindows() == windowsBefore_, "no window is left");
    }

    FuzzedDataProvider& input_;
    std::unique_ptr<VbProgram> running_;
    std::unique_ptr<VbProgram> other_;
    std::vector<std::unique_ptr<TrackedControl>> controls_;
    std::vector<HLSTR> strings_;
    std::vector<HLSTR> staleStrings_;
    bool reacting_ = false;
    // These four are read when the session is constructed, before run() loads the library into any
    // program. Reading them later would hide what loading leaves behind.
    const std::size_t blocksBefore_ = standin::liveGlobalBlocks();
    const std::size_t hostStringsBefore_ = standin::liveHostStrings();
    const std::size_t basicStringsBefore_ = standin::liveBasicStrings();
    const std::size_t windowsBefore_ = standin::liveWindows();
};

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Called once before the first input, so that whatever the first use of exports() sets up is
    // there before a session takes its starting counts.
    morvane::fuzz::exports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    morvane::fuzz::Session session(input);
    session.run();
    return 0;
}
