// A program takes up a control library as Visual Basic does: LoadLibrary, VBINITCC with the
// host's version and mode, controls of the registered class, then VBTERMCC and FreeLibrary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/hooks/vb_program.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"

namespace {

using standin::HostError;
using standin::HostMode;
using standin::VbProgram;

using ProbeLog = std::vector<std::string>* (*)();
using ProbeRefuse = void (*)(bool);

// The probe library stays loaded across a test through this extra user, so that its log can be
// read after the program has let it go.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keeper = LoadLibrary(PROBE_LIBRARY_PATH);
        ASSERT_GE(keeper, 32);
        log = reinterpret_cast<ProbeLog>(GetProcAddress(keeper, "PROBELOG"))();
        refuse = reinterpret_cast<ProbeRefuse>(GetProcAddress(keeper, "PROBEREFUSE"));
        log->clear();
        refuse(false);
    }
    void TearDown() override { FreeLibrary(keeper); }

    HINSTANCE keeper = 0;
    std::vector<std::string>* log = nullptr;
    ProbeRefuse refuse = nullptr;
};

TEST_F(ProgramTest, TakesUpALibraryAndLetsItGoAtTheEnd) {
    {
        VbProgram program(HostMode::Run, 0x0200);
        const auto library = program.loadControlLibrary(PROBE_LIBRARY_PATH);
        ASSERT_TRUE(library.ok()) << standin::describe(library.error);
        EXPECT_EQ(library.value, keeper) << "the same module, one more user";
        const auto control = program.createControl("ProbeLib");
        ASSERT_TRUE(control.ok());
        ASSERT_TRUE(program.setProperty(control.value, "Value", 42).ok());
        EXPECT_EQ(program.getNumber(control.value, "Value").value, 42);
    }
    // The control goes before the library hears VBTERMCC; the keeper holds the module.
    EXPECT_EQ(*log, (std::vector<std::string>{"init 512 1 mode 2", "create", "set 0 42", "destroy",
                                              "term"}));
}

TEST_F(ProgramTest, ADesignTimeProgramStartsTheLibraryWithRunTimeZero) {
    VbProgram program(HostMode::Design, 0x0300);
    ASSERT_TRUE(program.loadControlLibrary(PROBE_LIBRARY_PATH).ok());
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->front(), "init 768 0 mode 1");
}

TEST_F(ProgramTest, ALibraryThatRefusesToStartIsLetGo) {
    refuse(true);
    VbProgram program(HostMode::Run);
    EXPECT_EQ(program.loadControlLibrary(PROBE_LIBRARY_PATH).error, HostError::InitRefused);
    EXPECT_EQ(program.createControl("ProbeLib").error, HostError::NoSuchClass);
    program.end();
    EXPECT_EQ(*log, std::vector<std::string>{"init 768 1 mode 2"}) << "no VBTERMCC without a start";
}

TEST_F(ProgramTest, RefusesWhatIsNotAControlLibrary) {
    VbProgram program(HostMode::Run);
    EXPECT_EQ(program.loadControlLibrary("/nonexistent/control.vbx").error,
              HostError::LibraryNotFound);
    EXPECT_EQ(program.loadControlLibrary(MORVANE_VECTOR_DIR "/des_kat.txt").error,
              HostError::LibraryNotFound);
}

TEST(ProgramLifetime, TheLastUserFreesTheLibrary) {
    HINSTANCE instance = 0;
    {
        VbProgram program(HostMode::Run);
        const auto library = program.loadControlLibrary(PROBE_LIBRARY_PATH);
        ASSERT_TRUE(library.ok());
        instance = library.value;
        EXPECT_NE(GetModuleHeader(instance), nullptr);
    }
    EXPECT_EQ(GetModuleHeader(instance), nullptr);
}

}  // namespace
