// The host stand-in's own tables, shared by its services and its program driver. Not part of
// the interface: the library sees only standin/vbapi.hpp, programs standin/vb_program.hpp.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/vb_model.hpp"
#include "standin/vb_program_types.hpp"
#include "standin/vbapi.hpp"

namespace vbhost {

struct ProgramRecord;

// A model that VBRegisterModel accepted, with what the host read of it.
struct Registration {
    HINSTANCE module = 0;
    const MODEL* model = nullptr;
    standin::ModelDescription description;
    ProgramRecord* program = nullptr;  // null when no program ran at registration
};

struct ControlRecord {
    HCTL handle = 0;
    ProgramRecord* program = nullptr;
    std::shared_ptr<const Registration> registration;
    std::vector<BYTE> data;
    HWND window = 0;
    std::string name;
    std::string tag;
    std::map<WORD, standin::EventHandler> handlers;
};

struct ProgramRecord {
    standin::HostMode mode = standin::HostMode::Design;
    WORD version = 0;
    HWND form = 0;
    std::vector<HINSTANCE> libraries;
    std::vector<HCTL> controls;  // in creation order
    std::map<std::pair<HCTL, WORD>, std::size_t> eventCounts;
    std::map<std::string, unsigned> namesGiven;  // per default name, for "Name1", "Name2"
    bool ended = false;
};

struct Host {
    std::vector<std::shared_ptr<Registration>> registrations;
    std::map<HCTL, std::unique_ptr<ControlRecord>> controls;
    std::map<HWND, HCTL> controlOfWindow;
    std::vector<ProgramRecord*> programs;  // running, in start order
    std::vector<ProgramRecord*> dispatching;
    HCTL controlBeingCreated = 0;
    WORD nextSegment = 0x1000;
    std::size_t misuses = 0;
};

Host& host();

// The program whose control is being called, else the one started last that still runs.
ProgramRecord* currentProgram();

// Makes `program` current while it calls into the library.
class Dispatch {
  public:
    explicit Dispatch(ProgramRecord* program);
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
};

ControlRecord* findControl(HCTL control);
inline WORD segmentOf(HCTL control) {
    return static_cast<WORD>(control >> 16);
}
// The low half of every control handle: where the control's record would lie in its segment.
// No host string of the segment takes it, so that a control handle never names a string.
inline constexpr WORD ControlOffset = 0x0010;
bool segmentInUse(WORD segment);
void noteMisuse();

// Calls the control procedure with the control's program current.
LONG callControl(ControlRecord& control, WORD message, WORD wordParam, LONG longParam);

// The window procedure of every model's window class.
LRESULT controlWindowProcedure(HWND window, UINT message, WPARAM wordParam, LPARAM longParam);

// The latest registration of a class (case-insensitive) made for the program.
std::shared_ptr<const Registration> findRegistration(const ProgramRecord* program,
                                                     std::string_view className);
// Forgets the program's registrations of one module, or of every module for 0.
void dropRegistrations(const ProgramRecord* program, HINSTANCE module);

// Forgets a control whose window has gone: its instance data and the strings of its segment.
void finishControl(HCTL control);

// Host strings.
HSZ createHostString(WORD segment, const char* text);
void destroyHostString(HSZ string);
const std::string* hostStringText(HSZ string);
std::size_t freeSegmentStrings(WORD segment);

}  // namespace vbhost
