/*
 * Turns a program's property values, each a number or a text, into the typed fields of a control
 * and back. The conversions reject whatever does not fit the target width, and the setters run
 * them before they change anything. Standard properties go to the control record or to its window,
 * while a model's own properties live in the instance data at the offset the model gives. Writing
 * one of those also yields the value its property message carries, and with it any host string the
 * caller must destroy afterwards. Failures return as a HostError beside an empty value.
 */
#include "standin/vb_property_values.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include "standin/user.hpp"
#include "standin/window_records.hpp"

namespace vbhost {

using standin::HostError;
using standin::HostMode;
using standin::HostResult;
using standin::HostStatus;
using standin::PropertyDescription;
using standin::PropertyValue;

namespace {

// The bytes are copied with memcpy because a model's offset need not be aligned for the type. The
// whole field, offset plus its size, must lie inside the instance data, since nothing is checked
// here.
template <typename Value>
Value readField(const ControlRecord& control, BYTE offset) {
    Value value{};
    std::memcpy(&value, control.data.data() + offset, sizeof(Value));
    return value;
}

template <typename Value>
void writeField(ControlRecord& control, BYTE offset, Value value) {
    std::memcpy(control.data.data() + offset, &value, sizeof(Value));
}

// Returns a copy; a handle that names no host string, such as the 0 of zero-filled instance data,
// reads as an empty text.
std::string hostText(HSZ string) {
    const std::string* text = hostStringText(string);
    return text == nullptr ? std::string() : *text;
}

}  // namespace

// Break mode counts as running, so what is read-only at run time stays so while the program is
// paused.
bool isRunning(HostMode mode) {
    return mode == HostMode::Run || mode == HostMode::Break;
}

HostResult<std::int32_t> asNumber(const PropertyValue& value) {
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        return {HostError::None, *number};
    }
    const std::string& text = std::get<std::string>(value);
    std::int64_t parsed = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign but no plus, so "+12" is parsed from the 1.
    if (first != last && *first == '+') {
        ++first;
    }
    auto [end, problem] = std::from_chars(first, last, parsed);
    // The whole text must be used up: "", "+", "12a" and "1.5" are all mismatches. On a number too
    // large, from_chars still moves past the digits, so such a text gets through to the overflow
    // test.
    if (first == last || end != last) {
        return {HostError::TypeMismatch, 0};
    }
    // 2147483648 fits the 64-bit result and is caught by the comparison. Twenty nines do not fit
    // even that and leave parsed at 0, so only the error code shows the overflow.
    if (problem == std::errc::result_out_of_range ||
        parsed < std::numeric_limits<std::int32_t>::min() ||
        parsed > std::numeric_limits<std::int32_t>::max()) {
        return {HostError::Overflow, 0};
    }
    return {HostError::None, static_cast<std::int32_t>(parsed)};
}

std::string asText(const PropertyValue& value) {
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        return std::to_string(*number);
    }
    return std::get<std::string>(value);
}

std::string asText(PropertyValue&& value) {
    if (auto* text = std::get_if<std::string>(&value)) {
        return std::move(*text);
    }
    // A text has already returned, so only a number gets here; the const reference selects the
    // copying overload.
    return asText(static_cast<const PropertyValue&>(value));
}

// Narrowing comes after the range test, so 40000 gives Overflow instead of wrapping to -25536.
HostResult<std::int16_t> asShort(const PropertyValue& value) {
    const auto number = asNumber(value);
    if (!number) {
        return {number.error, 0};
    }
    if (number.value < std::numeric_limits<std::int16_t>::min() ||
        number.value > std::numeric_limits<std::int16_t>::max()) {
        return {HostError::Overflow, 0};
    }
    return {HostError::None, static_cast<std::int16_t>(number.value)};
}

HostStatus setStandard(ControlRecord& control, WORD code, const PropertyValue& value,
                       HostMode mode) {
    standin::Window* window = standin::findWindow(control.window);
    switch (code) {
        case STDPROP_NAME:
            if (isRunning(mode)) {
                return {HostError::ReadOnlyAtRunTime, {}};
            }
            control.name = asText(value);
            return {};
        case STDPROP_TAG:
            control.tag = asText(value);
            return {};
        case STDPROP_HWND:
            // The window handle can't be assigned in any mode; the mode only decides which error
            // is reported.
            return {isRunning(mode) ? HostError::ReadOnlyAtRunTime : HostError::NotSettable, {}};
        case STDPROP_LEFT:
        case STDPROP_TOP:
        case STDPROP_WIDTH:
        case STDPROP_HEIGHT: {
            const auto number = asShort(value);
            if (!number) {
                return {number.error, {}};
            }
            if (window == nullptr) {
                return {HostError::NoSuchControl, {}};
            }
            // MoveWindow sets all four measures at once, so the current ones are read first and
            // just the one named by code is replaced. Setting Left to 20 on a window at 5, 7 sized
            // 100 by 50 moves it to 20, 7 with its size kept.
            std::int16_t left = window->x;
            std::int16_t top = window->y;
            std::int16_t width = window->width;
            std::int16_t height = window->height;
            (code == STDPROP_LEFT    ? left
             : code == STDPROP_TOP   ? top
             : code == STDPROP_WIDTH ? width
                                     : height) = number.value;
            MoveWindow(control.window, left, top, width, height, 1);
            return {};
        }
        default:
            return {HostError::UnsupportedProperty, {}};
    }
}

HostResult<PropertyValue> getStandard(const ControlRecord& control, WORD code) {
    const standin::Window* window = standin::findWindow(control.window);
    switch (code) {
        case STDPROP_NAME:
            return {HostError::None, control.name};
        case STDPROP_TAG:
            return {HostError::None, control.tag};
        case STDPROP_HWND:
            return {HostError::None, static_cast<std::int32_t>(control.window)};
        case STDPROP_LEFT:
        case STDPROP_TOP:
        case STDPROP_WIDTH:
        case STDPROP_HEIGHT:
            // Only the placement needs the window record; name, tag and handle come from the
            // control record.
            if (window == nullptr) {
                return {HostError::NoSuchControl, {}};
            }
            return {HostError::None,
                    static_cast<std::int32_t>(code == STDPROP_LEFT    ? window->x
                                              : code == STDPROP_TOP   ? window->y
                                              : code == STDPROP_WIDTH ? window->width
                                                                      : window->height)};
        default:
            return {HostError::UnsupportedProperty, {}};
    }
}

HostResult<MessageValue> storeValue(ControlRecord& control, const PropertyDescription& property,
                                    const PropertyValue& value, bool store) {
    switch (property.dataType) {
        case DT_HSZ: {
            // A program's text goes straight into the host string: it may be key text, of
            // which the host keeps only the one copy that it wipes when it goes.
            const std::string* given = std::get_if<std::string>(&value);
            const std::string number = given == nullptr ? asText(value) : std::string();
            const HSZ string = createHostString(segmentOf(control.handle),
                                                given != nullptr ? given->c_str() : number.c_str());
            // Without storing, the new string serves the message alone, so it is also handed back
            // as the temporary.
            if (!store) {
                return {HostError::None, {static_cast<LONG>(string), string}};
            }
            // The new handle is in the field before the old string goes, so the field never names
            // a destroyed one. A previous handle of 0 matches no string and is ignored.
            const HSZ previous = readField<HSZ>(control, property.offsetData);
            writeField(control, property.offsetData, string);
            destroyHostString(previous);
            return {HostError::None, {static_cast<LONG>(string), 0}};
        }
        case DT_SHORT: {
            const auto number = asShort(value);
            if (!number) {
                return {number.error, {}};
            }
            if (store) {
                writeField(control, property.offsetData, number.value);
            }
            return {HostError::None, {number.value, 0}};
        }
        case DT_ENUM: {
            // The enumeration's range is the control's to check; a value must fit its byte.
            const auto number = asNumber(value);
            if (!number) {
                return {number.error, {}};
            }
            // Without this test the cast to a byte would store 256 as 0.
            if (number.value < 0 || number.value > 0xFF) {
                return {HostError::Overflow, {}};
            }
            if (store) {
                writeField(control, property.offsetData, static_cast<BYTE>(number.value));
            }
            return {HostError::None, {number.value, 0}};
        }
        default:
            return {HostError::UnsupportedType, {}};
    }
}

// Shorts keep their sign, so the bytes FF FF read as -1, while an enumeration's byte FF reads as
// 255.
PropertyValue readValue(const ControlRecord& control, const PropertyDescription& property) {
    switch (property.dataType) {
        case DT_HSZ:
            return hostText(readField<HSZ>(control, property.offsetData));
        case DT_SHORT:
            return static_cast<std::int32_t>(readField<std::int16_t>(control, property.offsetData));
        default:
            return static_cast<std::int32_t>(readField<BYTE>(control, property.offsetData));
    }
}

}  // namespace vbhost
