// A tiny control library for the host's tests: it registers one model from its own data segment
// in VBINITCC, and keeps a log of what the host asked of it.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "standin/loader.hpp"
#include "standin/messages.hpp"
#include "standin/vbapi.hpp"

namespace {

// Set by start, which has to run before VBINITCC registers the model under this handle; it is zero
// until then.
HINSTANCE Instance = 0;
bool RefuseStart = false;

// The vector is built on first use, so whichever entry point logs first finds it ready, and its
// address, which PROBELOG gives to the tests, stays the same.
std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

LONG probeProcedure(HCTL control, HWND window, WORD message, WORD wordParam, LONG longParam) {
    if (message == WM_NCCREATE) {
        log().push_back("create");
    } else if (message == WM_NCDESTROY) {
        log().push_back("destroy");
    } else if (message == VBM_SETPROPERTY) {
        log().push_back("set " + std::to_string(wordParam) + " " + std::to_string(longParam));
    }
    return VBDefControlProc(control, window, message, wordParam, longParam);
}

// Near offsets are counted from the start of this struct, and zero ends a list or means no entry.
// The 16 reserved bytes keep real entries off zero: className starts at 16 and valueName at 25.
struct Segment {
    std::array<BYTE, 16> reserved;
    std::array<char, 9> className;
    std::array<char, 6> valueName;
    PROPINFO value;
    std::array<WORD, 2> propertyList;
    MODEL model;
};

constexpr WORD near(std::size_t offset) {
    return static_cast<WORD>(offset);
}

constinit Segment Data{
    .reserved = {},
    .className = std::to_array("ProbeLib"),
    .valueName = std::to_array("Value"),
    .value = {near(offsetof(Segment, valueName)), DT_SHORT | PF_fSetData | PF_fSetMsg | PF_fGetData,
              0, 0, 0, 0, 0},
    .propertyList = {near(offsetof(Segment, value)), 0},
    .model = {0x0300, 0, &probeProcedure, 0, 0, 2, 0, near(offsetof(Segment, className)),
              near(offsetof(Segment, className)), 0, near(offsetof(Segment, propertyList)), 0, 0, 0,
              0, 0},
};

WORD start(HINSTANCE instance, WORD, WORD, LPSTR) {
    Instance = instance;
    return 1;
}

ModuleHeader Header{"PROBE", &start, "WEP", nullptr, 0, 0, nullptr, 0};

}  // namespace

extern "C" {

// The call is logged before RefuseStart is looked at, so a refused start still leaves its init
// entry but registers no model.
__attribute__((visibility("default"))) BOOL VBINITCC(WORD version, BOOL runTime) {
    log().push_back("init " + std::to_string(version) + " " + std::to_string(runTime) + " mode " +
                    std::to_string(VBGetMode()));
    if (RefuseStart) {
        return 0;
    }
    return VBRegisterModel(Instance, &Data.model);
}

__attribute__((visibility("default"))) void VBTERMCC() {
    log().push_back("term");
}

__attribute__((visibility("default"))) BOOL WEP(BOOL) {
    log().push_back("wep");
    return 1;
}

__attribute__((visibility("default"))) std::vector<std::string>* PROBELOG() {
    return &log();
}

__attribute__((visibility("default"))) void PROBEREFUSE(bool refuse) {
    RefuseStart = refuse;
}
}

// Runs while the library is being loaded, and completes the header with the segment's address and
// size before declaring it.
__attribute__((constructor)) static void declareProbe() {
    Header.dataSegment = reinterpret_cast<BYTE*>(&Data);
    Header.dataSegmentSize = sizeof(Data);
    DeclareModuleHeader(&Header);
}
