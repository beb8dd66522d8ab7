// A Visual Basic host around morvane.vbx, as a program would use it: programs started at design
// or run time load the library and create Tarnwell controls. Each test starts from a library
// just loaded, and leaves no window, host string or misused handle behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standin/hooks/dialog_control.hpp"
#include "standin/hooks/help_control.hpp"
#include "standin/hooks/message_box_control.hpp"
#include "standin/hooks/user_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/vb_program.hpp"

class ControlHost : public ::testing::Test {
  protected:
    using HostMode = standin::HostMode;

    void SetUp() override {
        standin::clearHelpRequests();
        standin::clearMessageBoxCalls();
        standin::clearDialogRecords();
        standin::clearDialogInput();
        standin::setScreenSize(640, 480);
        windowsBefore = standin::liveWindows();
        hostStringsBefore = standin::liveHostStrings();
        reclaimedBefore = standin::reclaimedHostStrings();
        misusesBefore = standin::handleMisuses();
    }

    void TearDown() override {
        // The programs end before the counts are compared, since the baseline is to be met only
        // when nothing of the test is running.
        endAll();
        standin::clearDialogInput();
        EXPECT_EQ(standin::liveWindows(), windowsBefore);
        EXPECT_EQ(standin::liveHostStrings(), hostStringsBefore);
        EXPECT_EQ(standin::reclaimedHostStrings(), reclaimedBefore)
            << "the control left host strings for the host to free";
        EXPECT_EQ(standin::handleMisuses(), misusesBefore);
    }

    // A program that has taken the library up.
    standin::VbProgram& start(HostMode mode, WORD hostVersion = 0x0300) {
        programs.push_back(std::make_unique<standin::VbProgram>(mode, hostVersion));
        const auto loaded = programs.back()->loadControlLibrary(MORVANE_LIBRARY_PATH);
        // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value;
        // after a failure the test runs on.
        EXPECT_TRUE(loaded.ok()) << standin::describe(loaded.error);
        library = loaded.value;
        // Each program sits behind a unique_ptr, so this reference stays valid when a later start
        // makes the vector grow.
        return *programs.back();
    }

    HCTL create(standin::VbProgram& program) {
        const auto control = program.createControl("Tarnwell");
        EXPECT_TRUE(control.ok()) << standin::describe(control.error);
        return control.value;
    }

    void endAll() {
        // All programs are ended before the first is destroyed. The list is then emptied, so a
        // test may call this after each case and TearDown can call it again without effect.
        for (auto& program : programs) {
            program->end();
        }
        programs.clear();
    }

    static std::int32_t number(standin::VbProgram& program, HCTL control, const char* name) {
        const auto value = program.getNumber(control, name);
        EXPECT_TRUE(value.ok()) << name << ": " << standin::describe(value.error);
        return value.value;
    }

    static std::string text(standin::VbProgram& program, HCTL control, const char* name) {
        const auto value = program.getText(control, name);
        EXPECT_TRUE(value.ok()) << name << ": " << standin::describe(value.error);
        return value.value;
    }

    static void set(standin::VbProgram& program, HCTL control, const char* name,
                    const standin::PropertyValue& value) {
        const auto status = program.setProperty(control, name, value);
        EXPECT_TRUE(status.ok()) << name << ": " << standin::describe(status.error);
    }

    static std::size_t faults(standin::VbProgram& program, HCTL control) {
        return program.eventCount(control, "Fault");
    }

    std::vector<std::unique_ptr<standin::VbProgram>> programs;
    HINSTANCE library = 0;
    std::size_t windowsBefore = 0;
    std::size_t hostStringsBefore = 0;
    std::size_t reclaimedBefore = 0;
    std::size_t misusesBefore = 0;
};
