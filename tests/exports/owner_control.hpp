// A cipher instance owned by a real control of the host stand-in, so that what the exported
// transforms post (Status in the instance data, the Fault event) can be seen as a program sees
// it. The control comes from a small model of the test's own: instance data laid out as the
// Tarnwell control's and one event, Fault; its procedure leaves everything to the host.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "control/control_data.hpp"
#include "control/control_model.hpp"
#include "instances/cipher_slots.hpp"
#include "standin/hooks/loader_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"
#include "tests/instances/slot_fixture.hpp"

namespace morvane::test_support {

inline LONG ownerProcedure(HCTL control, HWND window, WORD message, WORD wordParam,
                           LONG longParam) {
    return VBDefControlProc(control, window, message, wordParam, longParam);
}

struct OwnerSegment {
    std::array<BYTE, 16> reserved;  // nothing at offset 0, which stands for "none"
    std::array<char, sizeof "CipherOwner"> className;
    std::array<char, sizeof "Owner"> defaultName;
    std::array<char, sizeof "Fault"> nameFault;
    EVENTINFO fault;
    std::array<WORD, 2> eventList;
    MODEL model;
};

inline constinit OwnerSegment OwnerModel{
    .reserved = {},
    .className = std::to_array("CipherOwner"),
    .defaultName = std::to_array("Owner"),
    .nameFault = std::to_array("Fault"),
    .fault = EVENTINFO{static_cast<WORD>(offsetof(OwnerSegment, nameFault)), 0, 0, 0, 0, 0},
    .eventList = {static_cast<WORD>(offsetof(OwnerSegment, fault)), 0},
    .model =
        MODEL{
            .usVersion = 0x0300,
            .fl = 0,
            .pctlproc = &ownerProcedure,
            .fsClassStyle = 0,
            .flWndStyle = 0,
            .cbCtlExtra = sizeof(CipherCtlData),
            .idBmpPalette = 0,
            .npszDefCtlName = static_cast<WORD>(offsetof(OwnerSegment, defaultName)),
            .npszClassName = static_cast<WORD>(offsetof(OwnerSegment, className)),
            .npszParentClassName = 0,
            .npproplist = 0,
            .npeventlist = static_cast<WORD>(offsetof(OwnerSegment, eventList)),
            .nDefProp = 0,
            .nDefEvent = 0,
            .nValueProp = 0,
            .usCtlVersion = 0,
        },
};

// A running program with one owner control and, in slot 0, the instance it owns. Status starts
// at a value no transform posts, so a call that leaves it alone shows.
class OwnedInstanceTest : public SlotTableTest {
  protected:
    static constexpr std::int16_t UntouchedStatus = 42;

    void SetUp() override {
        SlotTableTest::SetUp();
        const ModuleHeader header{
            "OWNER", nullptr, nullptr, reinterpret_cast<BYTE*>(&OwnerModel), sizeof(OwnerSegment),
            0,       nullptr, 0};
        module_ = standin::registerStaticModule(header);
        program_ = std::make_unique<standin::VbProgram>(standin::HostMode::Run);
        ASSERT_EQ(VBRegisterModel(module_, &OwnerModel.model), 1);
        const auto control = program_->createControl("CipherOwner");
        ASSERT_TRUE(control.ok()) << standin::describe(control.error);
        control_ = control.value;
        controlData(control_)->Status = UntouchedStatus;
        // Status as the program's Fault handler finds it.
        program_->onEvent(control_, FaultEvent, [this](HCTL faulted, WORD) {
            statusAtFault_.push_back(controlData(faulted)->Status);
        });
        handle_ = allocateContext(control_);
        ASSERT_EQ(handle_, 0);
        misusesBefore_ = standin::handleMisuses();
    }
    void TearDown() override {
        EXPECT_EQ(standin::handleMisuses(), misusesBefore_) << "a handle that names nothing";
        for (std::int16_t slot = 0; slot < SlotCount; ++slot) {
            releaseContext(slot);
        }
        program_.reset();
        standin::forgetRegisteredModels();
        standin::unregisterStaticModule(module_);
        SlotTableTest::TearDown();
    }

    HCTL owner() const { return control_; }
    std::int16_t handle() const { return handle_; }
    CipherContext& record() const { return *contextOf(handle_); }
    std::int16_t status() const { return controlData(control_)->Status; }
    std::size_t faults() const { return program_->eventCount(control_, FaultEvent); }
    const std::vector<std::int16_t>& statusAtFault() const { return statusAtFault_; }

  private:
    HINSTANCE module_ = 0;
    std::unique_ptr<standin::VbProgram> program_;
    HCTL control_ = 0;
    std::int16_t handle_ = NoHandle;
    std::size_t misusesBefore_ = 0;
    std::vector<std::int16_t> statusAtFault_;
};

}  // namespace morvane::test_support
