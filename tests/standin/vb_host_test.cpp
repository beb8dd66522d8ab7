// The Visual Basic host stand-in, driven through a small control model of the test's own: how
// the host creates controls, moves property values by the records' flags, keeps host and basic
// strings, and raises events.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standin/hooks/loader_control.hpp"
#include "standin/hooks/user_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/loader.hpp"
#include "standin/user.hpp"
#include "standin/vb_program.hpp"
#include "standin/vbapi.hpp"

namespace {

using standin::HostError;
using standin::HostMode;
using standin::PropertyValue;
using standin::VbProgram;

// ---- The test's own control ------------------------------------------------------------------

// Packed, as instance data is: gtest's macros bind references, so fields are copied first.
#pragma pack(push, 1)
struct ProbeData {
    // The offsets below hold because of the packing: without it Lottery would move from 7 to 8.
    // The struct is 21 bytes long, the last field taking bytes 19 and 20.
    HSZ Text;                 // 0: set-data, set-message, get-data
    std::int16_t Count;       // 4: set-data, set-message, get-data
    BYTE Choice;              // 6: enumerated, set-data, set-message, get-data
    HSZ Lottery;              // 7: set-data, get-data, get-message (drawn afresh at each read)
    std::int16_t Frozen;      // 11: set-data, set-message, get-data, read-only at run time
    std::int16_t Fixed;       // 13: get-data only
    HSZ Note;                 // 15: set-message only (the control keeps it)
    std::int16_t Unreadable;  // 19: set-data only
};
#pragma pack(pop)

// Positions in Probe.propertyList, which the host uses as property numbers in messages. The order
// must match that list: five standard properties, then the eight of the probe, so IndexText is 5
// and belongs to propertyAt(0). Moving an entry in one place means moving it in the other.
enum ProbeIndex : WORD {
    IndexName = 0,
    IndexLeft,
    IndexWidth,
    IndexTag,
    IndexHwnd,
    IndexText,
    IndexCount,
    IndexChoice,
    IndexLottery,
    IndexFrozen,
    IndexFixed,
    IndexNote,
    IndexUnreadable,
};

LONG probeProcedure(HCTL control, HWND window, WORD message, WORD wordParam, LONG longParam);

// Plays the part of a module's data segment: names, records and lists refer to each other by
// offset from its start. The reserved bytes keep real entries away from offset zero, which ends a
// list or stands for an absent name; className therefore starts at 16 and defaultName at 22.
struct ProbeSegment {
    std::array<BYTE, 16> reserved;
    std::array<char, 6> className;
    std::array<char, 6> defaultName;
    std::array<char, 5> nameText;
    std::array<char, 6> nameCount;
    std::array<char, 7> nameChoice;
    std::array<char, 8> nameLottery;
    std::array<char, 7> nameFrozen;
    std::array<char, 6> nameFixed;
    std::array<char, 5> nameNote;
    std::array<char, 11> nameUnreadable;
    // The texts lie end to end, each with its own zero byte, and an empty text closes the list.
    // The host reads this one as "off" for 0 and "on" for 1.
    std::array<char, 9> choiceTexts;
    std::array<char, 7> nameChanged;
    std::array<char, 6> nameOther;
    std::array<PROPINFO, 8> properties;
    std::array<EVENTINFO, 2> events;
    // Thirteen properties and the closing zero; a new property needs a larger array here and a new
    // ProbeIndex entry.
    std::array<WORD, 14> propertyList;
    std::array<WORD, 3> eventList;
    MODEL model;
    MODEL brokenModel;  // its property list lies past the end of the segment
};

// The cast cuts the offset to 16 bits, so the segment has to stay below 64 KB for its offsets to
// survive.
constexpr WORD near(std::size_t offset) {
    return static_cast<WORD>(offset);
}

// The field's offset is kept in a single byte, so a property's data must start within the first
// 256 bytes of ProbeData; the furthest one starts at 19. The last two arguments matter for
// enumerations alone: where the texts are and the highest value that has one.
constexpr PROPINFO probeProperty(std::size_t name, DWORD flags, std::size_t field,
                                 WORD enumList = 0, BYTE enumMax = 0) {
    return PROPINFO{near(name), flags, static_cast<BYTE>(field), 0, 0, enumList, enumMax};
}

// Offset of one record in the properties array: slot 2, for example, lies two PROPINFO sizes past
// the array's start.
constexpr WORD propertyAt(std::size_t slot) {
    return near(offsetof(ProbeSegment, properties) + slot * sizeof(PROPINFO));
}

// The usual set of flags: the value is stored, then announced to the control, and can be read back
// from the data. Properties that lack one of these bits spell out their flags, so that each path
// can be tested by itself.
constexpr DWORD Settable = PF_fSetData | PF_fSetMsg | PF_fGetData;

// The property list mixes the host's STDPROP_ values with offsets of the probe's own records, and
// both lists end in zero. An event's number is its place in eventList: Change is 0 and Other is 1.
constinit ProbeSegment Probe{
    .reserved = {},
    .className = std::to_array("Probe"),
    .defaultName = std::to_array("Prob_"),
    .nameText = std::to_array("Text"),
    .nameCount = std::to_array("Count"),
    .nameChoice = std::to_array("Choice"),
    .nameLottery = std::to_array("Lottery"),
    .nameFrozen = std::to_array("Frozen"),
    .nameFixed = std::to_array("Fixed"),
    .nameNote = std::to_array("Note"),
    .nameUnreadable = std::to_array("Unreadable"),
    .choiceTexts = {'o', 'f', 'f', '\0', 'o', 'n', '\0', '\0', '\0'},
    .nameChanged = std::to_array("Change"),
    .nameOther = std::to_array("Other"),
    .properties =
        {
            probeProperty(offsetof(ProbeSegment, nameText), DT_HSZ | Settable,
                          offsetof(ProbeData, Text)),
            probeProperty(offsetof(ProbeSegment, nameCount), DT_SHORT | Settable,
                          offsetof(ProbeData, Count)),
            probeProperty(offsetof(ProbeSegment, nameChoice), DT_ENUM | Settable,
                          offsetof(ProbeData, Choice), near(offsetof(ProbeSegment, choiceTexts)),
                          1),
            probeProperty(offsetof(ProbeSegment, nameLottery),
                          DT_HSZ | PF_fSetData | PF_fGetData | PF_fGetMsg,
                          offsetof(ProbeData, Lottery)),
            probeProperty(offsetof(ProbeSegment, nameFrozen), DT_SHORT | Settable | PF_fNoRuntimeW,
                          offsetof(ProbeData, Frozen)),
            probeProperty(offsetof(ProbeSegment, nameFixed), DT_SHORT | PF_fGetData,
                          offsetof(ProbeData, Fixed)),
            probeProperty(offsetof(ProbeSegment, nameNote), DT_HSZ | PF_fSetMsg,
                          offsetof(ProbeData, Note)),
            probeProperty(offsetof(ProbeSegment, nameUnreadable), DT_SHORT | PF_fSetData,
                          offsetof(ProbeData, Unreadable)),
        },
    .events =
        {
            EVENTINFO{near(offsetof(ProbeSegment, nameChanged)), 0, 0, 0, 0, 0},
            EVENTINFO{near(offsetof(ProbeSegment, nameOther)), 0, 0, 0, 0, 0},
        },
    .propertyList = {STDPROP_NAME, STDPROP_LEFT, STDPROP_WIDTH, STDPROP_TAG, STDPROP_HWND,
                     propertyAt(0), propertyAt(1), propertyAt(2), propertyAt(3), propertyAt(4),
                     propertyAt(5), propertyAt(6), propertyAt(7), 0},
    .eventList = {near(offsetof(ProbeSegment, events)),
                  near(offsetof(ProbeSegment, events) + sizeof(EVENTINFO)), 0},
    .model =
        MODEL{
            .usVersion = 0x0300,
            .fl = 0,
            .pctlproc = &probeProcedure,
            .fsClassStyle = 0,
            .flWndStyle = 0,
            .cbCtlExtra = sizeof(ProbeData),
            .idBmpPalette = 0,
            .npszDefCtlName = near(offsetof(ProbeSegment, defaultName)),
            .npszClassName = near(offsetof(ProbeSegment, className)),
            .npszParentClassName = 0,
            .npproplist = near(offsetof(ProbeSegment, propertyList)),
            .npeventlist = near(offsetof(ProbeSegment, eventList)),
            .nDefProp = 0,
            .nDefEvent = 0,
            .nValueProp = 0,
            .usCtlVersion = 0,
        },
    .brokenModel = {},
};

// What the probe saw: each message, with the instance data as it stood on arrival.
struct Arrival {
    HCTL control;
    WORD message;
    WORD wordParam;
    LONG longParam;
    WORD mode;
    // A copy rather than a pointer, so a test can still see the state at arrival after the control
    // has changed its data or been destroyed.
    ProbeData data;
};

// One log for the probe controls of every program, in order of arrival. Tests clear it just before
// the step they examine, because creating a control already leaves messages here. Clearing or
// adding entries invalidates references into it.
std::vector<Arrival>& arrivals() {
    static std::vector<Arrival> seen;
    return seen;
}

// Numbers the strings drawn for Lottery. SetUp resets it, which lets a test expect exactly "draw
// 1" and "draw 2".
int Draws = 0;
// The one Count value the probe turns down, so tests of ordinary assignments have to avoid it.
constexpr LONG RefusedCount = 13;
constexpr ERR InvalidPropertyValue = 380;

// Logs the message first, then plays the few parts a real control would: drawing a new Lottery,
// refusing one Count and freeing its strings. Whatever it does not refuse goes on to
// VBDefControlProc.
LONG probeProcedure(HCTL control, HWND window, WORD message, WORD wordParam, LONG longParam) {
    auto* data = static_cast<ProbeData*>(VBDerefControl(control));
    ProbeData snapshot{};
    if (data != nullptr) {
        std::memcpy(&snapshot, data, sizeof snapshot);
    }
    // Recorded before the probe touches its data. For a Lottery read the snapshot therefore shows
    // the previous string's handle, not the one about to be drawn.
    arrivals().push_back(Arrival{control, message, wordParam, longParam, VBGetMode(), snapshot});
    if (message == VBM_GETPROPERTY && wordParam == IndexLottery) {
        // The old string is given up before its handle is overwritten; otherwise each read would
        // leave one more string in the control's segment.
        VBDestroyHsz(data->Lottery);
        const std::string drawn = "draw " + std::to_string(++Draws);
        // A host string is created in a segment, and the high half of the control's handle names
        // the right one. The handle is left in the instance data, where the host picks it up once
        // the message returns.
        data->Lottery = VBCreateHsz(static_cast<WORD>(control >> 16), drawn.c_str());
    }
    if (message == VBM_SETPROPERTY && wordParam == IndexCount && longParam == RefusedCount) {
        // A result other than zero is the control's refusal, which the host reports as
        // ControlRefused. Returning here keeps the message from the default procedure.
        return InvalidPropertyValue;
    }
    // The last message a control gets, and so the last chance to free what its data refers to.
    // Note needs no such care because the host never stores a handle there, and a zero handle,
    // left when a property was not assigned, may be destroyed without effect.
    if (message == WM_NCDESTROY) {
        VBDestroyHsz(data->Text);
        VBDestroyHsz(data->Lottery);
    }
    return VBDefControlProc(control, window, message, wordParam, longParam);
}

// Picks one control's messages out of the shared log and keeps their order, so tests can compare
// whole sequences even when several controls are alive.
std::vector<WORD> messagesTo(HCTL control) {
    std::vector<WORD> messages;
    for (const Arrival& arrival : arrivals()) {
        if (arrival.control == control) {
            messages.push_back(arrival.message);
        }
    }
    return messages;
}

// Ties the near offsets to memory: the host adds them to the address of Probe and checks them
// against the size given here.
const ModuleHeader ProbeHeader{
    "PROBE", nullptr, nullptr, reinterpret_cast<BYTE*>(&Probe), sizeof(ProbeSegment), 0, nullptr, 0,
};

// Registers the probe as a module for each test and checks afterwards that nothing was left
// behind. A test starts a program with start, puts controls on it with create, and then compares
// what the host answers with what arrivals recorded.
class VbHost : public ::testing::Test {
  protected:
    void SetUp() override {
        module = standin::registerStaticModule(ProbeHeader);
        arrivals().clear();
        Draws = 0;
        // The counts are taken now and compared in TearDown, not checked against zero, so a test
        // answers only for strings, windows and misuses of its own time.
        hostStringsBefore = standin::liveHostStrings();
        misusesBefore = standin::handleMisuses();
        windowsBefore = standin::liveWindows();
    }

    void TearDown() override {
        // Programs go first, while the models and the module are still registered, so their
        // controls can handle WM_NCDESTROY and free their strings. The counts below are meaningful
        // only after that.
        programs.clear();
        standin::forgetRegisteredModels();
        standin::unregisterStaticModule(module);
        EXPECT_EQ(standin::liveHostStrings(), hostStringsBefore);
        EXPECT_EQ(standin::liveWindows(), windowsBefore);
        EXPECT_EQ(standin::handleMisuses(), misusesBefore);
    }

    // A program with the probe's model registered for it, as VBINITCC would have done.
    VbProgram& start(HostMode mode) {
        programs.push_back(std::make_unique<VbProgram>(mode));
        // Registration goes to the program started last, so the program has to exist before this
        // call. Each program needs its own registration, even for the same model.
        EXPECT_EQ(VBRegisterModel(module, &Probe.model), 1);
        // The reference stays valid when more programs are started: the vector may move its
        // pointers, but not the programs they own.
        return *programs.back();
    }

    HCTL create(VbProgram& program) {
        const auto control = program.createControl("probe");
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that
        // returns a value. After a failure the caller still goes on with the value.
        EXPECT_TRUE(control.ok()) << standin::describe(control.error);
        return control.value;
    }

    // Gives the live instance data, not a snapshot, so the control must still exist and the
    // reference must not be kept past its destruction.
    static ProbeData& dataOf(HCTL control) {
        return *static_cast<ProbeData*>(VBDerefControl(control));
    }

    HINSTANCE module = 0;
    std::vector<std::unique_ptr<VbProgram>> programs;
    std::size_t hostStringsBefore = 0;
    std::size_t misusesBefore = 0;
    std::size_t windowsBefore = 0;
};

// ---- Models ----------------------------------------------------------------------------------

TEST_F(VbHost, ReadsAModelThroughItsNearOffsets) {
    // Reading a model needs no running program; it takes just the module, whose segment the
    // offsets are resolved against.
    const auto model = standin::readModel(module, &Probe.model);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->className, "Probe");
    EXPECT_EQ(model->defaultName, "Prob_");
    // The model gives offset zero for the parent's name, which is read as no parent rather than as
    // an empty name.
    EXPECT_FALSE(model->parentClassName.has_value());
    // Five standard properties and eight of the probe's own; the closing zero is not counted.
    ASSERT_EQ(model->properties.size(), 13u);
    EXPECT_TRUE(model->properties[IndexTag].standard);
    EXPECT_EQ(model->properties[IndexTag].name, "Tag");
    const standin::PropertyDescription& choice = model->properties[IndexChoice];
    EXPECT_EQ(choice.name, "Choice");
    EXPECT_EQ(choice.dataType, DT_ENUM);
    EXPECT_EQ(choice.offsetData, offsetof(ProbeData, Choice));
    EXPECT_EQ(choice.enumTexts, (std::vector<std::string>{"off", "on"}));
    ASSERT_EQ(model->events.size(), 2u);
    EXPECT_EQ(model->events[1].name, "Other");
    EXPECT_EQ(model->controlProcedure, &probeProcedure);
}

TEST_F(VbHost, RefusesAModelThatReachesOutsideItsDataSegment) {
    MODEL outside = Probe.model;
    // The list would begin on the segment's last byte, so the first half of its first entry lies
    // inside and the second half outside. A check of the start address alone would let this pass.
    outside.npproplist = sizeof(ProbeSegment) - 1;
    EXPECT_FALSE(standin::readModel(module, &outside).has_value());
    EXPECT_EQ(VBRegisterModel(module, &outside), 0);

    MODEL noName = Probe.model;
    noName.npszClassName = 0;
    EXPECT_EQ(VBRegisterModel(module, &noName), 0);

    MODEL tooLittleData = Probe.model;
    // Unreadable starts at 19 and takes two bytes, so 21 are needed and this model offers 20.
    tooLittleData.cbCtlExtra = offsetof(ProbeData, Unreadable) + 1;
    EXPECT_EQ(VBRegisterModel(module, &tooLittleData), 0)
        << "the host would write past the instance data";

    EXPECT_EQ(VBRegisterModel(module, nullptr), 0);
    EXPECT_EQ(VBRegisterModel(0x7777, &Probe.model), 0) << "no such module";
    // A refused model must leave no trace, not even an entry that a later program could find.
    EXPECT_TRUE(standin::registeredModels(module).empty());
}

TEST_F(VbHost, ControlsAreCreatedFromTheProgramsOwnRegistrations) {
    VbProgram& program = start(HostMode::Design);
    // The host keeps the address it was given, so a model has to stay in place as long as it is
    // registered; Probe is static for that reason.
    EXPECT_EQ(standin::registeredModels(module), std::vector<const MODEL*>{&Probe.model});
    // Started after the registration above and given none itself, so it cannot create the probe
    // even though the module is still loaded.
    VbProgram other(HostMode::Run);
    EXPECT_EQ(other.createControl("Probe").error, HostError::NoSuchClass);
    EXPECT_EQ(program.createControl("Nothing").error, HostError::NoSuchClass);
    EXPECT_TRUE(program.createControl("PROBE").ok()) << "class names are not case-sensitive";
}

// ---- Creation and destruction ----------------------------------------------------------------

TEST_F(VbHost, ACreatedControlHasZeroFilledDataAndAWindowRoutedToItsProcedure) {
    // The design program is still alive when the run program starts, so the second round also
    // shows that the mode belongs to the control's own program.
    for (const HostMode mode : {HostMode::Design, HostMode::Run}) {
        arrivals().clear();
        VbProgram& program = start(mode);
        const HCTL control = create(program);
        const HWND window = program.windowOf(control);
        ASSERT_NE(window, 0);
        EXPECT_EQ(GetParent(window), program.form());
        EXPECT_NE(control >> 16, 0u) << "the high half names the control's segment";

        // WM_NCCREATE comes first, with the instance data already there and zero-filled.
        ASSERT_FALSE(arrivals().empty());
        // This refers into the log, so the checks that use it have to come before the next clear.
        const Arrival& first = arrivals().front();
        EXPECT_EQ(first.message, WM_NCCREATE);
        EXPECT_EQ(first.control, control);
        EXPECT_EQ(first.mode, static_cast<WORD>(mode));
        const ProbeData zero{};
        // Packing leaves no padding in ProbeData, so comparing the raw bytes compares exactly the
        // fields.
        EXPECT_EQ(std::memcmp(&first.data, &zero, sizeof zero), 0);

        // Window messages reach the control procedure with the control's handle.
        arrivals().clear();
        SendMessage(window, WM_USER, 7, 8);
        ASSERT_EQ(arrivals().size(), 1u);
        EXPECT_EQ(arrivals()[0].control, control);
        EXPECT_EQ(arrivals()[0].longParam, 8);

        arrivals().clear();
        EXPECT_TRUE(program.destroyControl(control).ok());
        // The order matters to a control: the window is told first, and its data must still be
        // usable when WM_NCDESTROY arrives.
        EXPECT_EQ(messagesTo(control), (std::vector<WORD>{WM_DESTROY, WM_NCDESTROY}));
        EXPECT_FALSE(IsWindow(window));
        EXPECT_FALSE(program.isControl(control));
        // The handle is dead after the first call; a second one gets an error and does not reach
        // the probe.
        EXPECT_EQ(program.destroyControl(control).error, HostError::NoSuchControl);
    }
}

TEST_F(VbHost, EndingAProgramDestroysItsControls) {
    VbProgram& program = start(HostMode::Run);
    const HCTL first = create(program);
    const HCTL second = create(program);
    EXPECT_EQ(program.controls(), (std::vector<HCTL>{first, second}));
    // Default names are the model's default name followed by a number that counts up within the
    // program.
    EXPECT_EQ(program.getText(first, "Name").value, "Prob_1");
    EXPECT_EQ(program.getText(second, "Name").value, "Prob_2");
    arrivals().clear();
    program.end();
    EXPECT_EQ(messagesTo(first).back(), WM_NCDESTROY);
    EXPECT_EQ(messagesTo(second).back(), WM_NCDESTROY);
    EXPECT_EQ(VBGetMode(), 0) << "no program runs any more";
    // Ending twice must do no harm: the fixture still owns this program and destroys it in
    // TearDown.
    program.end();
}

TEST_F(VbHost, VBGetModeAnswersForTheProgramWhoseControlIsCalled) {
    VbProgram& design = start(HostMode::Design);
    const HCTL designControl = create(design);
    VbProgram& running = start(HostMode::Run);
    EXPECT_EQ(VBGetMode(), MODE_RUN) << "the program started last";
    arrivals().clear();
    // The running program is the newer one, so a host that merely remembered the last program
    // would report run mode inside this call.
    design.sendControlMessage(designControl, WM_USER, 0, 0);
    ASSERT_EQ(arrivals().size(), 1u);
    EXPECT_EQ(arrivals()[0].mode, MODE_DESIGN);
    // With the newer program gone, the answer falls back to the one that is still going.
    running.end();
    EXPECT_EQ(VBGetMode(), MODE_DESIGN);
}

// ---- Properties ------------------------------------------------------------------------------

TEST_F(VbHost, SetDataStoresTheValueBeforeSetMessageSendsIt) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    arrivals().clear();
    ASSERT_TRUE(program.setProperty(control, "Count", -1234).ok());
    ASSERT_TRUE(program.setProperty(control, "choice", 1).ok());
    ASSERT_TRUE(program.setProperty(control, IndexText, std::string("abc")).ok());
    // One message for each assignment, as all three properties carry the set-message bit. The
    // indexes below rely on that.
    ASSERT_EQ(arrivals().size(), 3u);

    EXPECT_EQ(arrivals()[0].message, VBM_SETPROPERTY);
    EXPECT_EQ(arrivals()[0].wordParam, IndexCount);
    EXPECT_EQ(arrivals()[0].longParam, -1234);
    EXPECT_EQ(std::int16_t{arrivals()[0].data.Count}, -1234) << "stored before the message";

    EXPECT_EQ(arrivals()[1].wordParam, IndexChoice);
    EXPECT_EQ(arrivals()[1].longParam, 1);
    EXPECT_EQ(BYTE{arrivals()[1].data.Choice}, 1);

    // A text becomes a host string in the control's segment; the message carries its handle.
    const HSZ text = arrivals()[2].data.Text;
    // The same handle is in the data and in the message, so the control must not free it as if it
    // had been given a second string.
    EXPECT_EQ(static_cast<HSZ>(arrivals()[2].longParam), text);
    EXPECT_EQ(text >> 16, control >> 16);
    EXPECT_STREQ(VBDerefHsz(text), "abc");

    EXPECT_EQ(program.getNumber(control, "Count").value, -1234);
    EXPECT_EQ(program.getNumber(control, "Choice").value, 1);
    EXPECT_EQ(program.getText(control, "Text").value, "abc");
    EXPECT_EQ(std::get<std::string>(program.getProperty(control, IndexText).value), "abc");
}

TEST_F(VbHost, AssigningATextAgainReplacesTheOldHostString) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    ASSERT_TRUE(program.setProperty(control, "Text", "first").ok());
    // Counted after the first assignment, when one string is already held. If the second
    // assignment kept the old string, the count would grow by one.
    const std::size_t strings = standin::liveHostStrings(control);
    ASSERT_TRUE(program.setProperty(control, "Text", "second").ok());
    EXPECT_EQ(standin::liveHostStrings(control), strings) << "the old string is freed";
    EXPECT_EQ(program.getText(control, "Text").value, "second");
}

TEST_F(VbHost, ARandomKeyLikePropertyIsStoredWithoutTellingTheControl) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    arrivals().clear();
    ASSERT_TRUE(program.setProperty(control, "Lottery", "chosen").ok());
    EXPECT_TRUE(arrivals().empty()) << "no set-message bit";
    EXPECT_STREQ(VBDerefHsz(dataOf(control).Lottery), "chosen");

    // Each read asks the control first, and then takes what it left in the instance data.
    EXPECT_EQ(program.getText(control, "Lottery").value, "draw 1");
    EXPECT_EQ(program.getText(control, "Lottery").value, "draw 2");
    ASSERT_EQ(arrivals().size(), 2u);
    EXPECT_EQ(arrivals()[0].message, VBM_GETPROPERTY);
    EXPECT_EQ(arrivals()[0].wordParam, IndexLottery);
    // The first snapshot still holds the handle of "chosen" and the second that of "draw 1", since
    // each is taken before the new draw.
    EXPECT_NE(HSZ{arrivals()[1].data.Lottery}, HSZ{arrivals()[0].data.Lottery})
        << "a new string each read";

    // A property without the get-message bit is read from the data alone.
    arrivals().clear();
    EXPECT_TRUE(program.getNumber(control, "Count").ok());
    EXPECT_TRUE(arrivals().empty());
}

TEST_F(VbHost, RefusesAssignmentsTheFlagsForbid) {
    struct Case {
        HostMode mode;
        const char* property;
        HostError expected;
    };
    // Frozen shows the run-time bit at work: refused in run and break mode, accepted in design
    // mode. Fixed has neither set bit, so the mode makes no difference. For hWnd the mode decides
    // which error comes back, as it can be set in neither.
    const Case cases[] = {
        {HostMode::Run, "Frozen", HostError::ReadOnlyAtRunTime},
        {HostMode::Break, "Frozen", HostError::ReadOnlyAtRunTime},
        {HostMode::Design, "Frozen", HostError::None},
        {HostMode::Run, "Fixed", HostError::NotSettable},
        {HostMode::Design, "Fixed", HostError::NotSettable},
        {HostMode::Run, "Name", HostError::ReadOnlyAtRunTime},
        {HostMode::Design, "Name", HostError::None},
        {HostMode::Run, "hWnd", HostError::ReadOnlyAtRunTime},
        {HostMode::Design, "hWnd", HostError::NotSettable},
        {HostMode::Run, "NoSuchThing", HostError::NoSuchProperty},
    };
    for (const Case& each : cases) {
        arrivals().clear();
        VbProgram& program = start(each.mode);
        const HCTL control = create(program);
        // Cleared a second time because creating the control has filled the log again.
        arrivals().clear();
        const auto result = program.setProperty(control, each.property, 5);
        EXPECT_EQ(result.error, each.expected)
            << each.property << " in mode " << static_cast<int>(each.mode) << ": "
            << standin::describe(result.error);
        // The accepted cases are left out here, since setting Frozen in design mode does send a
        // message.
        if (each.expected != HostError::None) {
            EXPECT_TRUE(arrivals().empty())
                << each.property << ": a refusal tells the control nothing";
        }
        // Ended inside the loop so that the next case starts with its own program as the only one.
        program.end();
    }
}

TEST_F(VbHost, ChecksValuesAgainstTheWidthOfTheirType) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    struct Case {
        const char* property;
        PropertyValue value;
        HostError expected;
        std::int32_t stored;
    };
    // The cases run in order on one control, and stored is what the property holds afterwards. A
    // refused value must leave the earlier one alone: 32768 does not fit, so Count stays at -32768
    // until "42" replaces it, and "4x" then leaves 42.
    const Case cases[] = {
        {"Count", 32767, HostError::None, 32767},
        {"Count", -32768, HostError::None, -32768},
        {"Count", 32768, HostError::Overflow, -32768},
        {"Count", std::string("42"), HostError::None, 42},
        {"Count", std::string("4x"), HostError::TypeMismatch, 42},
        {"Count", std::string(""), HostError::TypeMismatch, 42},
        // The enumeration's range is the control's to check; the host keeps it to a byte.
        {"Choice", 7, HostError::None, 7},
        {"Choice", 256, HostError::Overflow, 7},
        {"Choice", -1, HostError::Overflow, 7},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(program.setProperty(control, each.property, each.value).error, each.expected)
            << each.property;
        EXPECT_EQ(program.getNumber(control, each.property).value, each.stored) << each.property;
    }
    // Conversion works the other way too: a number given to a text property is stored as its
    // decimal digits.
    EXPECT_TRUE(program.setProperty(control, "Text", 12).ok());
    EXPECT_EQ(program.getText(control, "Text").value, "12");
}

TEST_F(VbHost, ReportsAControlThatRefusesAValue) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    // The value fits the type, so the host passes it on, and the refusal comes from the probe's
    // own answer to VBM_SETPROPERTY.
    EXPECT_EQ(program.setProperty(control, "Count", RefusedCount).error, HostError::ControlRefused);
}

TEST_F(VbHost, ReadsOnlyWhatHasTheGetDataBit) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    EXPECT_TRUE(program.setProperty(control, "Unreadable", 3).ok());
    // Looked up in the instance data directly, as the host offers no way to read this property
    // back.
    EXPECT_EQ(std::int16_t{dataOf(control).Unreadable}, 3);
    EXPECT_EQ(program.getProperty(control, "Unreadable").error, HostError::NotReadable);
    EXPECT_EQ(program.getProperty(control, "Note").error, HostError::NotReadable);
    // The WORD type selects lookup by number instead of by name; valid numbers here run from 0 to
    // 12.
    EXPECT_EQ(program.getProperty(control, WORD{99}).error, HostError::NoSuchProperty);
    EXPECT_EQ(program.getProperty(0x12345678, "Count").error, HostError::NoSuchControl);
}

TEST_F(VbHost, ASetMessageOnlyTextArrivesAsATemporaryHostString) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    arrivals().clear();
    ASSERT_TRUE(program.setProperty(control, "Note", "passing").ok());
    ASSERT_EQ(arrivals().size(), 1u);
    EXPECT_EQ(HSZ{arrivals()[0].data.Note}, 0u) << "no set-data bit: nothing is stored";
    // Nothing else has been assigned on this control, so zero means the string lasted no longer
    // than the message. A control that wants the text has to copy it while handling the message.
    EXPECT_EQ(standin::liveHostStrings(control), 0u) << "the temporary string is gone";
}

TEST_F(VbHost, StandardPropertiesAreTheHostsOwn) {
    VbProgram& program = start(HostMode::Run);
    const auto created =
        program.createControl("Probe", {.left = 3, .top = 4, .width = 50, .height = 60});
    ASSERT_TRUE(created.ok());
    const HCTL control = created.value;
    // The log is left running from here to the message check below, so it would also show a read
    // or write of Left, Width or hWnd that reached the probe.
    arrivals().clear();
    EXPECT_EQ(program.getNumber(control, "Left").value, 3);
    EXPECT_EQ(program.getNumber(control, "Width").value, 50);
    EXPECT_EQ(program.getNumber(control, "hWnd").value, program.windowOf(control));
    EXPECT_TRUE(program.setProperty(control, "Width", 28).ok());
    EXPECT_EQ(standin::findWindow(program.windowOf(control))->width, 28);
    EXPECT_EQ(messagesTo(control), std::vector<WORD>{WM_SIZE}) << "only the window's own message";
    EXPECT_TRUE(program.setProperty(control, "Tag", "kept").ok());
    EXPECT_EQ(program.getText(control, "tag").value, "kept");
    EXPECT_EQ(program.propertyIndex(control, "Tag"), std::optional<WORD>{IndexTag});
}

// ---- Host strings ----------------------------------------------------------------------------

TEST_F(VbHost, HostStringsLiveInTheSegmentOfTheirControl) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    const WORD segment = static_cast<WORD>(control >> 16);
    std::string temporary = "copied";
    const HSZ string = VBCreateHsz(segment, temporary.c_str());
    // Changing the source after the call shows whether the host string depends on the caller's
    // buffer.
    temporary = "changed";
    ASSERT_NE(string, 0u);
    EXPECT_EQ(string >> 16, segment);
    EXPECT_STREQ(VBDerefHsz(string), "copied") << "the host keeps its own copy";
    EXPECT_EQ(standin::liveHostStrings(control), 1u);
    VBDestroyHsz(string);
    EXPECT_EQ(standin::liveHostStrings(control), 0u);
    // Zero is the handle of no string: destroying it does nothing and reading it gives an empty
    // text. Neither counts as a misuse, which TearDown confirms.
    VBDestroyHsz(0);
    EXPECT_STREQ(VBDerefHsz(0), "");

    // A string the control leaves behind goes with the control.
    VBCreateHsz(segment, "forgotten");
    const std::size_t reclaimed = standin::reclaimedHostStrings();
    program.destroyControl(control);
    EXPECT_EQ(standin::reclaimedHostStrings(), reclaimed + 1);
}

TEST_F(VbHost, CountsHandlesThatNameNothing) {
    VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    const std::size_t before = standin::handleMisuses();
    // Six calls in this test should be counted: the two failed creations, the two unknown handles,
    // the event that does not exist, and the control's handle used as a string further down.
    EXPECT_EQ(VBCreateHsz(0x0BAD, "no control here"), 0u);
    EXPECT_EQ(VBCreateHsz(static_cast<WORD>(control >> 16), nullptr), 0u);
    EXPECT_STREQ(VBDerefHsz(0x0BAD0001), "");
    EXPECT_EQ(VBDerefControl(0x0BAD0010), nullptr);
    EXPECT_EQ(VBFireEvent(control, 2, nullptr), 5) << "the probe has two events";
    // However many strings its segment holds, the control's own handle names none of them.
    std::vector<HSZ> strings;
    // Strings share the high half of their handle with the control, so just the low half tells
    // them apart. Forty of them make a clash likely to show if the two kinds were numbered without
    // regard to each other.
    for (int count = 0; count < 40; ++count) {
        strings.push_back(VBCreateHsz(static_cast<WORD>(control >> 16), "filler"));
    }
    EXPECT_STREQ(VBDerefHsz(control), "");
    EXPECT_EQ(standin::handleMisuses(), before + 6);
    for (const HSZ string : strings) {
        VBDestroyHsz(string);
    }
    // Those were deliberate: the fixture checks that nothing else misused a handle.
    misusesBefore += 6;
}

// ---- Basic strings ---------------------------------------------------------------------------

TEST_F(VbHost, BasicStringsHoldExactBytesAndKeepTheirHandle) {
    const std::size_t before = standin::liveBasicStrings();
    HLSTR string = standin::createBasicString(std::string_view("old text"));
    const HLSTR handle = string;
    // Zero bytes in the middle and at the end: anything that measured this as a C string would
    // find a length of 1 instead of 5.
    const std::uint8_t bytes[] = {'a', 0, 'b', 0, 0};
    EXPECT_EQ(VBSetHlstr(&string, bytes, sizeof bytes), 0);
    EXPECT_EQ(string, handle) << "the handle is kept";
    EXPECT_EQ(VBGetHlstrLen(string), 5);
    EXPECT_EQ(std::memcmp(VBDerefHlstr(string), bytes, sizeof bytes), 0);
    EXPECT_EQ(VBDerefHlstr(string)[5], '\0') << "a zero byte follows the bytes";
    EXPECT_EQ(standin::basicStringBytes(string), std::vector<std::uint8_t>(bytes, bytes + 5));

    // The new bytes may be the string's own.
    EXPECT_EQ(VBSetHlstr(&string, VBDerefHlstr(string) + 2, 1), 0);
    EXPECT_EQ(standin::basicStringBytes(string), std::vector<std::uint8_t>{'b'});
    EXPECT_EQ(VBSetHlstr(&string, nullptr, 0), 0);
    EXPECT_EQ(VBGetHlstrLen(string), 0);
    EXPECT_STREQ(VBDerefHlstr(string), "");

    standin::destroyBasicString(string);
    EXPECT_EQ(standin::liveBasicStrings(), before);
}

TEST_F(VbHost, ANullBasicStringIsTheEmptyString) {
    EXPECT_EQ(VBGetHlstrLen(0), 0);
    EXPECT_STREQ(VBDerefHlstr(0), "");
    HLSTR string = 0;
    // The call writes the new handle through the pointer, and the caller then owns the string and
    // has to destroy it.
    EXPECT_EQ(VBSetHlstr(&string, "xyz", 3), 0);
    EXPECT_NE(string, 0u) << "setting a null string makes a new one";
    EXPECT_EQ(VBGetHlstrLen(string), 3);
    standin::destroyBasicString(string);
}

TEST_F(VbHost, BasicStringLengthsAreUnsigned16Bit) {
    // More than 32767, the largest signed 16-bit value; read as signed, 40000 would come back as
    // -25536.
    const std::vector<std::uint8_t> large(40000, 0x5A);
    HLSTR string = standin::createBasicString(large);
    EXPECT_EQ(VBGetHlstrLen(string), 40000);
    standin::destroyBasicString(string);
}

// ---- Events ----------------------------------------------------------------------------------

TEST_F(VbHost, FiredEventsReachTheProgramsHandlerAndAreCounted) {
    VbProgram& program = start(HostMode::Run);
    const HCTL first = create(program);
    const HCTL second = create(program);
    // The handler writes here by reference, so it must not be called once the test body has ended;
    // it is removed before that.
    std::vector<std::pair<HCTL, WORD>> handled;
    ASSERT_TRUE(program
                    .onEvent(first, "change",
                             [&](HCTL control, WORD event) {
                                 handled.emplace_back(control, event);
                                 // A handler may read the control's properties.
                                 EXPECT_TRUE(program.getNumber(control, "Count").ok());
                             })
                    .ok());
    EXPECT_EQ(program.onEvent(first, "Nothing", {}).error, HostError::NoSuchEvent);
    // The probe's events are numbered 0 and 1, so 2 is the first number out of range.
    EXPECT_EQ(program.onEvent(first, WORD{2}, {}).error, HostError::NoSuchEvent);

    EXPECT_EQ(VBFireEvent(first, 0, nullptr), 0);
    EXPECT_EQ(VBFireEvent(first, 0, nullptr), 0);
    EXPECT_EQ(VBFireEvent(first, 1, nullptr), 0) << "no handler: counted all the same";
    EXPECT_EQ(VBFireEvent(second, 0, nullptr), 0);
    // Event 1 has no handler, and the handler belongs to the first control alone, so two of the
    // four events fired arrive here.
    EXPECT_EQ(handled, (std::vector<std::pair<HCTL, WORD>>{{first, 0}, {first, 0}}));
    EXPECT_EQ(program.eventCount(first, "Change"), 2u);
    EXPECT_EQ(program.eventCount(first, WORD{1}), 1u);
    EXPECT_EQ(program.eventCount(second, WORD{0}), 1u);

    // An empty handler takes the old one away. The event still succeeds and is still counted,
    // which makes the third Change checked at the end.
    ASSERT_TRUE(program.onEvent(first, WORD{0}, {}).ok());
    VBFireEvent(first, 0, nullptr);
    EXPECT_EQ(handled.size(), 2u) << "the handler was removed";
    program.destroyControl(first);
    EXPECT_EQ(program.eventCount(first, WORD{0}), 3u) << "counts outlive the control";
}

}  // namespace
