// What run-time property changes do to the control's own cipher instance. The control's code is
// linked into this test and registered as a module of its own, so that the instance record can
// be looked at; the host drives it as it drives morvane.vbx.
#include <gtest/gtest.h>

#include <functional>

#include "control/control_data.hpp"
#include "control/control_model.hpp"
#include "control/library_start.hpp"
#include "control/registration.hpp"
#include "instances/cipher_slots.hpp"
#include "standin/hooks/loader_control.hpp"
#include "standin/hooks/message_box_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"

namespace {

using morvane::CipherContext;
using standin::PropertyValue;

// Checks the cipher context behind a control, which the host cannot see, after properties have
// been set through the host. SetUp goes through a fixed order: register the module, run the
// library's start-up, start a run-time program, register the models, create a control. The tests
// then set properties and read the context through the slot number in the control's data. TearDown
// undoes the steps in the opposite order.
class ControlInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        const ModuleHeader header{
            "MORVANE", nullptr, nullptr, morvane::dataSegmentImage(), morvane::DataSegmentSize,
            0,         nullptr, 0,
        };
        module = standin::registerStaticModule(header);
        // This module carries no resources: the missing picture is reported and start-up goes on.
        ASSERT_EQ(morvane::LibraryInit(module, module, 0, nullptr), 1);
        standin::clearMessageBoxCalls();
        program = std::make_unique<standin::VbProgram>(standin::HostMode::Run);
        // Called directly, as this module is linked in and not loaded through the program. It has
        // to succeed before a Tarnwell control can be created.
        ASSERT_EQ(VBINITCC(0x0300, 1), 1);
        const auto created = program->createControl("Tarnwell");
        ASSERT_TRUE(created.ok()) << standin::describe(created.error);
        control = created.value;
    }

    void TearDown() override {
        program->end();
        VBTERMCC();
        // The registered models belong to this module's data segment, so they are forgotten before
        // the module is unregistered.
        standin::forgetRegisteredModels();
        standin::unregisterStaticModule(module);
    }

    // Looks the context up afresh at each call, so it follows the control member when a test
    // replaces it. The control must hold a slot, because the result is dereferenced unchecked.
    const CipherContext& instance() {
        const auto* data = static_cast<const morvane::CipherCtlData*>(VBDerefControl(control));
        return *morvane::contextOf(data->Handle);
    }

    void set(const char* name, const PropertyValue& value) {
        const auto status = program->setProperty(control, name, value);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
        ASSERT_TRUE(status.ok()) << name << ": " << standin::describe(status.error);
    }

    HINSTANCE module = 0;
    std::unique_ptr<standin::VbProgram> program;
    HCTL control = 0;
};

// A new control's properties read 64 for BlockSize and 8 for BufferSize, while the instance holds
// 0 for both until a setting reaches it.
TEST_F(ControlInstance, StartsInItsOwnInitialStateNotWithThePropertyValues) {
    const CipherContext& context = instance();
    EXPECT_EQ(context.mode, morvane::ModeEcb);
    EXPECT_EQ(context.blockBits, 0);
    EXPECT_EQ(context.bufferSize, 0);
    EXPECT_EQ(context.bufferHandle, 0);
    EXPECT_EQ(context.keySet, 0);
    EXPECT_EQ(context.ivSet, 0);
    EXPECT_EQ(context.owner, control);
}

// The steps run in order on a fresh control, and check sees the instance after the last of them.
struct InstanceCase {
    const char* what;
    std::vector<std::pair<const char*, PropertyValue>> steps;
    std::function<void(const CipherContext&)> check;
};

TEST_F(ControlInstance, RunTimeSettingsReachTheInstance) {
    // Each of these bytes has an odd number of set bits (0x13 has three), so the key also passes
    // with ParityCheck on; the all-zero key in a later case has none and is refused.
    constexpr morvane::Block ClassicKey{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    // Mode 2 alone leaves the initial width of 0, but a width of 12 under it leaves 64: a refused
    // width still changes the instance. A refused mode does not, so CBC survives the 7.
    const std::vector<InstanceCase> cases{
        {"CBC",
         {{"DESMode", 1}},
         [](const CipherContext& context) {
             EXPECT_EQ(context.mode, morvane::ModeCbc);
             // The instance began with a width of 0, so setting the mode is what wrote the 64.
             EXPECT_EQ(context.blockBits, 64);
         }},
        {"OFB keeps the width",
         {{"DESMode", 2}, {"BlockSize", 8}, {"DESMode", 3}},
         [](const CipherContext& context) {
             EXPECT_EQ(context.mode, morvane::ModeOfb);
             EXPECT_EQ(context.blockBits, 8);
         }},
        {"CFB width of 12",
         {{"DESMode", 2}, {"BlockSize", 12}},
         [](const CipherContext& context) { EXPECT_EQ(context.blockBits, 64); }},
        {"CFB never given a width",
         {{"DESMode", 2}},
         [](const CipherContext& context) { EXPECT_EQ(context.blockBits, 0); }},
        {"mode above 3",
         {{"DESMode", 1}, {"DESMode", 7}},
         [](const CipherContext& context) { EXPECT_EQ(context.mode, morvane::ModeCbc); }},
        {"key",
         {{"CipherKey", "133457799BBCDFF1 and more"}},
         [&](const CipherContext& context) {
             // The text is longer than a key; its first 16 digits are used and the rest is
             // ignored.
             EXPECT_EQ(context.keySet, 1);
             EXPECT_EQ(context.key, ClassicKey);
         }},
        {"key that does not parse",
         {{"CipherKey", "133457799BBCDFF"}},
         [](const CipherContext& context) { EXPECT_EQ(context.keySet, 0); }},
        {"key refused for its parity",
         {{"CipherKey", "133457799BBCDFF1"}, {"ParityCheck", 1}, {"CipherKey", "0000000000000000"}},
         [&](const CipherContext& context) { EXPECT_EQ(context.key, ClassicKey); }},
        {"vector",
         {{"InitVector", "0123456789abcdef"}},
         [](const CipherContext& context) {
             constexpr morvane::Block Vector{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
             EXPECT_EQ(context.ivSet, 1);
             EXPECT_EQ(context.iv, Vector);
             // Setting the vector also loads the chaining block, so both must match.
             EXPECT_EQ(context.chain, Vector);
         }},
        {"vector too short",
         {{"InitVector", "0123456789abcde"}},
         [](const CipherContext& context) { EXPECT_EQ(context.ivSet, 0); }},
        {"buffer",
         {{"BufferSize", 16}},
         [](const CipherContext& context) {
             EXPECT_EQ(context.bufferSize, 16);
             EXPECT_NE(context.bufferHandle, 0);
         }},
    };
    for (const InstanceCase& each : cases) {
        SCOPED_TRACE(each.what);
        // Each case gets its own control, since settings would otherwise carry over. The one SetUp
        // made is no longer referred to here and stays until the program ends.
        const auto created = program->createControl("Tarnwell");
        ASSERT_TRUE(created.ok());
        control = created.value;
        for (const auto& [name, value] : each.steps) {
            set(name, value);
        }
        each.check(instance());
        ASSERT_TRUE(program->destroyControl(control).ok());
    }
}

}  // namespace
