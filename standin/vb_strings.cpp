// Host strings and Visual Basic strings: text and counted bytes in the host's own tables,
// reached through 32-bit handles.
#include <cstring>
#include <map>

#include "secret/secret.hpp"
#include "standin/vb_host_state.hpp"
#include "standin/vb_program.hpp"

namespace {

struct Strings {
    std::map<HSZ, std::string> hostStrings;
    std::map<WORD, WORD> nextSerial;  // per segment
    std::size_t reclaimed = 0;
    // Each basic string's bytes with a zero byte after them, wiped before they are freed or
    // replaced: a program may keep key text in any string.
    std::map<HLSTR, morvane::Secret<std::vector<char>>> basicStrings;
    DWORD nextBasic = 1;
};

Strings& strings() {
    static Strings state;
    return state;
}

// Basic string handles carry a tag in their top byte, so that a host string handle or a
// control handle passed in their place names nothing.
constexpr HLSTR BasicTag = 0x4C000000;
constexpr DWORD BasicSerialMask = 0x00FFFFFF;

// A basic string's storage: the bytes (none for a null pointer) and a zero byte after them.
std::vector<char> storedBytes(const void* bytes, std::size_t count) {
    std::vector<char> storage(count + 1, '\0');
    if (bytes != nullptr && count != 0) {
        std::memcpy(storage.data(), bytes, count);
    }
    return storage;
}

HLSTR newBasicString(const void* bytes, std::size_t count) {
    Strings& state = strings();
    HLSTR handle = 0;
    do {
        handle = BasicTag | (state.nextBasic & BasicSerialMask);
        state.nextBasic = (state.nextBasic + 1) & BasicSerialMask;
        if (state.nextBasic == 0) {
            state.nextBasic = 1;
        }
    } while (state.basicStrings.count(handle) != 0 || (handle & BasicSerialMask) == 0);
    state.basicStrings[handle] = storedBytes(bytes, count);
    return handle;
}

char EmptyText[1] = {'\0'};

LPSTR emptyText() {
    EmptyText[0] = '\0';  // a caller may have written through the last one
    return EmptyText;
}

}  // namespace

namespace vbhost {

HSZ createHostString(WORD segment, const char* text) {
    Strings& state = strings();
    WORD& serial = state.nextSerial[segment];
    for (unsigned tries = 0; tries < 0x10000; ++tries) {
        serial = static_cast<WORD>(serial + 1);
        if (serial == 0 || serial == ControlOffset) {
            continue;
        }
        const HSZ handle = (static_cast<HSZ>(segment) << 16) | serial;
        if (state.hostStrings.count(handle) == 0) {
            state.hostStrings[handle] = text;
            return handle;
        }
    }
    return 0;
}

void destroyHostString(HSZ string) {
    auto found = strings().hostStrings.find(string);
    if (found != strings().hostStrings.end()) {
        morvane::wipeHeld(found->second);
        strings().hostStrings.erase(found);
    }
}

const std::string* hostStringText(HSZ string) {
    auto found = strings().hostStrings.find(string);
    return found == strings().hostStrings.end() ? nullptr : &found->second;
}

std::size_t freeSegmentStrings(WORD segment) {
    auto& table = strings().hostStrings;
    std::size_t freed = 0;
    for (auto entry = table.begin(); entry != table.end();) {
        if (segmentOf(entry->first) == segment) {
            morvane::wipeHeld(entry->second);
            entry = table.erase(entry);
            ++freed;
        } else {
            ++entry;
        }
    }
    strings().nextSerial.erase(segment);
    strings().reclaimed += freed;
    return freed;
}

}  // namespace vbhost

namespace standin {

HLSTR createBasicString(std::span<const std::uint8_t> bytes) {
    return newBasicString(bytes.data(), bytes.size() > 0xFFFF ? 0xFFFF : bytes.size());
}

HLSTR createBasicString(std::string_view text) {
    return newBasicString(text.data(), text.size() > 0xFFFF ? 0xFFFF : text.size());
}

std::vector<std::uint8_t> basicStringBytes(HLSTR string) {
    auto found = strings().basicStrings.find(string);
    if (found == strings().basicStrings.end()) {
        return {};
    }
    const std::vector<char>& storage = found->second.value;
    return std::vector<std::uint8_t>(storage.begin(), storage.end() - 1);
}

void destroyBasicString(HLSTR string) {
    strings().basicStrings.erase(string);
}

}  // namespace standin

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/vb_program.hpp"

namespace standin {

std::size_t liveBasicStrings() {
    return strings().basicStrings.size();
}

std::size_t liveHostStrings() {
    return strings().hostStrings.size();
}

std::size_t liveHostStrings(HCTL control) {
    const WORD segment = vbhost::segmentOf(control);
    std::size_t count = 0;
    for (const auto& [handle, text] : strings().hostStrings) {
        if (vbhost::segmentOf(handle) == segment) {
            ++count;
        }
    }
    return count;
}

std::size_t reclaimedHostStrings() {
    return strings().reclaimed;
}

}  // namespace standin
#endif

extern "C" {

HSZ VBCreateHsz(WORD segment, LPCSTR text) {
    if (text == nullptr || !vbhost::segmentInUse(segment)) {
        vbhost::noteMisuse();
        return 0;
    }
    return vbhost::createHostString(segment, text);
}

ERR VBDestroyHsz(HSZ string) {
    if (string == 0) {
        return 0;
    }
    if (vbhost::hostStringText(string) == nullptr) {
        vbhost::noteMisuse();
        return 0;
    }
    vbhost::destroyHostString(string);
    return 0;
}

LPSTR VBDerefHsz(HSZ string) {
    auto found = strings().hostStrings.find(string);
    if (found == strings().hostStrings.end()) {
        if (string != 0) {
            vbhost::noteMisuse();
        }
        return emptyText();
    }
    return found->second.data();
}

ERR VBSetHlstr(HLSTR* string, LPCVOID bytes, WORD count) {
    constexpr ERR InvalidProcedureCall = 5;
    if (string == nullptr) {
        vbhost::noteMisuse();
        return InvalidProcedureCall;
    }
    if (*string == 0) {
        *string = newBasicString(bytes, count);
        return 0;
    }
    auto found = strings().basicStrings.find(*string);
    if (found == strings().basicStrings.end()) {
        vbhost::noteMisuse();
        return InvalidProcedureCall;
    }
    // The new bytes may come from the string itself: copy them before letting the old go.
    found->second = storedBytes(bytes, count);
    return 0;
}

LPSTR VBDerefHlstr(HLSTR string) {
    auto found = strings().basicStrings.find(string);
    if (found == strings().basicStrings.end()) {
        if (string != 0) {
            vbhost::noteMisuse();
        }
        return emptyText();
    }
    return found->second.value.data();
}

WORD VBGetHlstrLen(HLSTR string) {
    auto found = strings().basicStrings.find(string);
    if (found == strings().basicStrings.end()) {
        if (string != 0) {
            vbhost::noteMisuse();
        }
        return 0;
    }
    return static_cast<WORD>(found->second.value.size() - 1);
}
}
