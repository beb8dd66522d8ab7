// A control's life through the host: its initial properties, the cipher instance it takes at
// run time from the library's 20, and what it gives back when it goes.
#include <cstring>

#include "control/control_data.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

using morvane::CipherCtlData;

class ControlLifecycle : public ControlHost {};

TEST_F(ControlLifecycle, NewControlsHaveTheirInitialProperties) {
    for (const HostMode mode : {HostMode::Design, HostMode::Run}) {
        SCOPED_TRACE(mode == HostMode::Design ? "design time" : "run time");
        standin::VbProgram& program = start(mode);
        const HCTL control = create(program);
        EXPECT_EQ(number(program, control, "DESMode"), 0);
        EXPECT_EQ(number(program, control, "BlockSize"), 64);
        EXPECT_EQ(number(program, control, "BufferSize"), 8);
        EXPECT_EQ(number(program, control, "ParityCheck"), 0);
        EXPECT_EQ(text(program, control, "(About)"), "Click on \"...\" for Info");
        EXPECT_EQ(text(program, control, "Version"), "1.10");
        EXPECT_EQ(number(program, control, "Status"), 0);
        EXPECT_EQ(faults(program, control), 0u);
        endAll();
    }
}

TEST_F(ControlLifecycle, OnlyARunTimeControlTakesACipherInstance) {
    standin::VbProgram& design = start(HostMode::Design);
    const HCTL drawn = create(design);
    // Left as the host made it: zero, which is not an instance of its own.
    EXPECT_EQ(number(design, drawn, "Handle"), 0);

    standin::VbProgram& running = start(HostMode::Run);
    const HCTL first = create(running);
    const HCTL second = create(running);
    EXPECT_EQ(number(running, first, "Handle"), 0) << "the design-time control took no slot";
    EXPECT_EQ(number(running, second, "Handle"), 1);
}

TEST_F(ControlLifecycle, TheLibraryHasTwentyInstancesForAllPrograms) {
    standin::VbProgram& one = start(HostMode::Run);
    standin::VbProgram& other = start(HostMode::Run);
    std::vector<HCTL> controls;
    for (int slot = 0; slot < 19; ++slot) {
        controls.push_back(create(slot % 2 == 0 ? one : other));
    }
    const HCTL last = create(one);
    EXPECT_EQ(number(one, last, "Handle"), 19);
    EXPECT_EQ(number(one, last, "Status"), 0);
    EXPECT_EQ(faults(one, last), 0u);

    const HCTL refused = create(other);
    EXPECT_EQ(number(other, refused, "Handle"), -1);
    EXPECT_EQ(number(other, refused, "Status"), 113);
    EXPECT_EQ(faults(other, refused), 1u);

    // A control that goes gives its slot to the next one.
    ASSERT_TRUE(one.destroyControl(controls[6]).ok());
    const HCTL next = create(other);
    EXPECT_EQ(number(other, next, "Handle"), 6);
    EXPECT_EQ(number(other, next, "Status"), 0);
}

TEST_F(ControlLifecycle, AControlWithoutAnInstanceKeepsWorking) {
    standin::VbProgram& program = start(HostMode::Run);
    for (int slot = 0; slot < 20; ++slot) {
        create(program);
    }
    const HCTL control = create(program);
    ASSERT_EQ(number(program, control, "Handle"), -1);

    // Setting the mode and then the width each find no instance.
    set(program, control, "DESMode", 0);
    EXPECT_EQ(number(program, control, "Status"), 114);
    EXPECT_EQ(faults(program, control), 1u + 2u);

    // A text that parses still reaches for the instance; one that does not never does.
    set(program, control, "CipherKey", "0123456789abcdef");
    EXPECT_EQ(number(program, control, "Status"), 114);
    set(program, control, "InitVector", "0123");
    EXPECT_EQ(number(program, control, "Status"), 110);

    const std::string key = text(program, control, "RandomKey");
    EXPECT_EQ(key.size(), 16u);
}

TEST_F(ControlLifecycle, ADestroyedControlFreesItsTextsAndItsInstance) {
    standin::VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    set(program, control, "CipherKey", "133457799bbcdff1");
    set(program, control, "InitVector", "0000000000000000");
    EXPECT_EQ(text(program, control, "RandomKey").size(), 16u);
    ASSERT_EQ(standin::liveHostStrings(control), 5u);
    // The fixture checks that the host found none of them left to free.
    ASSERT_TRUE(program.destroyControl(control).ok());
    EXPECT_EQ(number(program, create(program), "Handle"), 0);
}

}  // namespace
