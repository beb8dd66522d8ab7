// What a Visual Basic program and the host tell each other: the program's mode, the host's
// errors and results, property values, where a control is placed, and the call an event makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "standin/vbapi.hpp"

namespace standin {

enum class HostMode : WORD { Design = MODE_DESIGN, Run = MODE_RUN, Break = MODE_BREAK };

enum class HostError {
    None = 0,
    LibraryNotFound,      // LoadLibrary refused the file
    NoInitEntry,          // the library exports no VBINITCC
    InitRefused,          // VBINITCC answered 0
    NoSuchClass,          // no model of that class name is registered for the program
    CreationRefused,      // the control's window could not be made
    NoSuchControl,        // the handle names no live control of this program
    NoSuchProperty,       // no property of that name or index
    NoSuchEvent,          // no event of that name or index
    ReadOnlyAtRunTime,    // assignment at run time to a property that is read-only then
    NotSettable,          // assignment to a property without a set bit
    NotReadable,          // the property has no get-data bit
    TypeMismatch,         // a text that is not a number for a numeric property
    Overflow,             // a number that does not fit the property's width
    UnsupportedType,      // a data type this host does not handle
    UnsupportedProperty,  // a standard property this host does not provide (Index, Parent)
    ControlRefused,       // the control procedure answered a property message with nonzero
};

// A short English text for the error, e.g. "property is read-only at run time".
STANDIN_API const char* describe(HostError error);

template <typename Value>
struct HostResult {
    HostError error = HostError::None;
    Value value{};
    bool ok() const { return error == HostError::None; }
    explicit operator bool() const { return ok(); }
};
using HostStatus = HostResult<std::monostate>;

// A property value as a program holds it: a number or a text.
using PropertyValue = std::variant<std::int32_t, std::string>;

struct ControlPlacement {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t width = 100;
    std::int16_t height = 100;
};

// What a program has called when one of its controls fires an event.
using EventHandler = std::function<void(HCTL control, WORD event)>;

}  // namespace standin
