// How the host moves a program's property values: a number or a text as the property's data
// type wants it, the standard properties by the host itself, the others through the control's
// instance data at the offset its model gives.
#pragma once

#include <cstdint>
#include <string>

#include "standin/vb_host_state.hpp"
#include "standin/vb_model.hpp"
#include "standin/vb_program_types.hpp"

namespace vbhost {

bool isRunning(standin::HostMode mode);

// A program's value as a number: numbers as they are, texts when they hold a decimal number.
standin::HostResult<std::int32_t> asNumber(const standin::PropertyValue& value);
standin::HostResult<std::int16_t> asShort(const standin::PropertyValue& value);
std::string asText(const standin::PropertyValue& value);
// The same, moving a text out instead of leaving a copy of it behind unwiped.
std::string asText(standin::PropertyValue&& value);

// Name, Tag, hWnd and the placement, which the host keeps for every control.
standin::HostStatus setStandard(ControlRecord& control, WORD code,
                                const standin::PropertyValue& value, standin::HostMode mode);
standin::HostResult<standin::PropertyValue> getStandard(const ControlRecord& control, WORD code);

// A value for a property of the control's own, in the form its VBM_SETPROPERTY gets it: stored
// in the instance data first when `store` (the property's set-data bit) says so.
struct MessageValue {
    LONG value = 0;
    HSZ temporary = 0;  // a host string made only for the message, to destroy after it
};
standin::HostResult<MessageValue> storeValue(ControlRecord& control,
                                             const standin::PropertyDescription& property,
                                             const standin::PropertyValue& value, bool store);
// The value of a property of the control's own, read from its instance data; its data type is
// one storeValue takes.
standin::PropertyValue readValue(const ControlRecord& control,
                                 const standin::PropertyDescription& property);

}  // namespace vbhost
