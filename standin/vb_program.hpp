// Driving the host stand-in as a Visual Basic program would: start a program at design time or
// at run time, load a control library, create controls of its registered classes, set and read
// their properties, handle their events and let everything go again.
//
// Failures come back as a HostError in the result, never as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "standin/vb_program_types.hpp"
#include "standin/vbapi.hpp"

namespace standin {

struct ModelDescription;

// One program of the host. VBGetMode answers the mode of the program whose control is being
// called, or else of the program started last that is still running.
class STANDIN_API VbProgram {
  public:
    explicit VbProgram(HostMode mode, WORD hostVersion = 0x0300);
    // Ends the program as end() does.
    ~VbProgram();
    VbProgram(const VbProgram&) = delete;
    VbProgram& operator=(const VbProgram&) = delete;

    HostMode mode() const;
    WORD hostVersion() const;
    // The form on which the program's controls are drawn.
    HWND form() const;

    // LoadLibrary, then the library's VBINITCC(hostVersion, runTime), which registers its
    // models for this program. On InitRefused the library is let go again.
    HostResult<HINSTANCE> loadControlLibrary(const char* path);

    // A new control of a registered class (case-insensitive): zero-filled instance data of the
    // model's cbCtlExtra bytes and a child window of the form, of a class that routes the
    // window's messages to the model's control procedure.
    HostResult<HCTL> createControl(std::string_view className, ControlPlacement placement = {});
    // Destroys the control's window (WM_NCDESTROY reaches the control procedure), then frees
    // its instance data and the host strings still left in its segment.
    HostStatus destroyControl(HCTL control);
    bool isControl(HCTL control) const;
    std::vector<HCTL> controls() const;
    HWND windowOf(HCTL control) const;
    // What the host read of the control's model at registration; null for no such control.
    const ModelDescription* modelOf(HCTL control) const;

    // Property access driven by the model's records; standard properties by the host itself.
    HostStatus setProperty(HCTL control, std::string_view name, const PropertyValue& value);
    HostStatus setProperty(HCTL control, WORD index, const PropertyValue& value);
    HostResult<PropertyValue> getProperty(HCTL control, std::string_view name);
    HostResult<PropertyValue> getProperty(HCTL control, WORD index);
    // The same, for a caller that knows the property's kind.
    HostResult<std::string> getText(HCTL control, std::string_view name);
    HostResult<std::int32_t> getNumber(HCTL control, std::string_view name);
    // The property's index in the model's list, or nullopt.
    std::optional<WORD> propertyIndex(HCTL control, std::string_view name) const;

    // The program's handler of one event of one control; an empty handler removes it.
    using EventHandler = standin::EventHandler;
    HostStatus onEvent(HCTL control, std::string_view eventName, EventHandler handler);
    HostStatus onEvent(HCTL control, WORD event, EventHandler handler);
    // How often VBFireEvent raised the event for the control, handled or not; counts outlive
    // the control until the program ends.
    std::size_t eventCount(HCTL control, WORD event) const;
    std::size_t eventCount(HCTL control, std::string_view eventName) const;

    // Sends a message to the control procedure as the host does, and returns its result.
    LONG sendControlMessage(HCTL control, WORD message, WORD wordParam, LONG longParam);
    // The property-popup message; a window the control returns is shown, and the queued
    // messages are pumped. Returns that window (the caller destroys it), or 0.
    HWND openPropertyPopup(HCTL control, WORD index);

    // Destroys every control, calls VBTERMCC of every library this program loaded (last loaded
    // first) and lets each go with FreeLibrary. Later calls do nothing.
    void end();

  private:
    struct State;
    State* state_;
};

// ---- Host strings and basic strings ----------------------------------------------------------

// Basic strings as a program makes and reads them.
STANDIN_API HLSTR createBasicString(std::span<const std::uint8_t> bytes);
STANDIN_API HLSTR createBasicString(std::string_view text);
STANDIN_API std::vector<std::uint8_t> basicStringBytes(HLSTR string);
STANDIN_API void destroyBasicString(HLSTR string);

}  // namespace standin
