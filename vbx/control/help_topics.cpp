/*
 * Maps the host's packed help requests to keywords in a fixed table and opens the help file at a
 * keyword. The control procedure calls the lookup first and opens help only if it returns a topic.
 */
#include "control/help_topics.hpp"

#include <array>
#include <cstdint>

#include "control/property_indexes.hpp"
#include "standin/help.hpp"
#include "standin/user.hpp"
#include "standin/vbapi.hpp"

namespace morvane {
namespace {

struct HelpTopic {
    BYTE kind;   // VBHELP_PROP, VBHELP_EVT
    BYTE index;  // property or event index
    const char* keyword;
};

// The About property has no entry, so a request for it yields null and the control procedure falls
// back to default processing.
constexpr std::array<HelpTopic, 11> HelpTopics{{
    {VBHELP_PROP, property::DESMode, "DESMode Property"},
    {VBHELP_PROP, property::CipherKey, "CipherKey Property"},
    {VBHELP_PROP, property::InitVector, "InitVector Property"},
    {VBHELP_PROP, property::RandomKey, "RandomKey Property"},
    {VBHELP_PROP, property::BlockSize, "BlockSize Property"},
    {VBHELP_PROP, property::BufferSize, "BufferSize Property"},
    {VBHELP_PROP, property::Status, "Status Property"},
    {VBHELP_PROP, property::ParityCheck, "ParityCheck Property"},
    {VBHELP_PROP, property::Handle, "Handle Property"},
    {VBHELP_PROP, property::Version, "Version Property"},
    {VBHELP_EVT, FaultEvent, "Fault Event"},
}};

}  // namespace

const char* helpTopicFor(WORD wordParam) {
    // For example, 0x0B01 splits into kind 1, a property, and index 11.
    const auto kind = static_cast<BYTE>(wordParam & 0xFF);
    const auto index = static_cast<BYTE>(wordParam >> 8);
    // The index is ignored for the control itself.
    if (kind == VBHELP_CTL) {
        return ContentsTopic;
    }
    for (const HelpTopic& topic : HelpTopics) {
        if (topic.kind == kind && topic.index == index) {
            return topic.keyword;
        }
    }
    return nullptr;
}

void showHelpTopic(const char* topic) {
    WinHelp(GetActiveWindow(), ControlHelpFile, HELP_KEY, reinterpret_cast<std::uintptr_t>(topic));
}

}  // namespace morvane
