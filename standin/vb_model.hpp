// What the host reads of a control's model through its near offsets, as VBRegisterModel reads
// it: the records the host's property and event handling work from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/vbapi.hpp"

namespace standin {

struct PropertyDescription {
    WORD index = 0;
    bool standard = false;  // one of the host's own properties (code below)
    WORD standardCode = 0;
    std::string name;
    DWORD flags = 0;
    BYTE dataType = 0;
    BYTE offsetData = 0;
    BYTE infoData = 0;
    LONG dataDefault = 0;
    WORD npszEnumList = 0;
    BYTE enumMax = 0;
    std::vector<std::string> enumTexts;
};

struct EventDescription {
    WORD index = 0;
    bool standard = false;  // an entry of 0xFF00 or above: a host event code, no record
    WORD standardCode = 0;
    std::string name;
    WORD cParms = 0;
    WORD cwParms = 0;
    WORD npParmTypes = 0;
    WORD npszParmProf = 0;
    DWORD flags = 0;
};

struct ModelDescription {
    WORD usVersion = 0;
    DWORD flags = 0;
    PCTLPROC controlProcedure = nullptr;
    WORD classStyle = 0;
    DWORD windowStyle = 0;
    WORD cbCtlExtra = 0;
    WORD idBmpPalette = 0;
    std::string defaultName;
    std::string className;
    std::optional<std::string> parentClassName;  // nullopt for a null offset
    BYTE nDefProp = 0;
    BYTE nDefEvent = 0;
    BYTE nValueProp = 0;
    WORD usCtlVersion = 0;
    WORD npproplist = 0;
    WORD npeventlist = 0;
    std::vector<PropertyDescription> properties;  // list order: the index is the position
    std::vector<EventDescription> events;
};

// Reads a model as VBRegisterModel does, resolving its near offsets against the data segment
// of `module`. nullopt when the module is unknown, or an offset, text or list runs outside the
// data segment.
std::optional<ModelDescription> readModel(HINSTANCE module, const MODEL* model);
// Standard property names by code ("Name", "Left", "Tag", ...), or null for an unknown code.
const char* standardPropertyName(WORD code);

}  // namespace standin
