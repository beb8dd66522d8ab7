// The help topics of MORVANE.HLP that the host's help requests and the About box ask for.
#pragma once

#include "standin/win_types.hpp"

namespace morvane {

constexpr char ControlHelpFile[] = "morvane.hlp";  // the name the control procedure uses
constexpr char AboutHelpFile[] = "MORVANE.HLP";    // the name the About box uses
constexpr char ContentsTopic[] = "Contents";

// The keyword for a help request (low byte of `wordParam`: 1 property, 2 event, 3 the control;
// high byte: the property or event index), or null when the request has no topic.
const char* helpTopicFor(WORD wordParam);
// Opens the topic in the help engine for the active window.
void showHelpTopic(const char* topic);

}  // namespace morvane
