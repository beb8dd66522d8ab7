// The Visual Basic custom-control host as a control library sees it: the host's handles, the
// record formats in which a library describes its controls, the control messages and the
// services the library imports.
#pragma once

#include <cstdint>

#include "standin/win_types.hpp"

extern "C" {

// Handles into the host's own tables, 32 bits each; never addresses.
// A control handle's high 16 bits name the segment in which the control's host strings live.
using HCTL = std::uint32_t;
using HSZ = std::uint32_t;    // a host string: text the host keeps for a control
using HLSTR = std::uint32_t;  // a Visual Basic string: counted bytes, zero bytes allowed
using ERR = WORD;             // 0 for success, else a Visual Basic error number

// The procedure that the host sends a control's messages to.
using PCTLPROC = LONG (*)(HCTL control, HWND window, WORD message, WORD wordParam, LONG longParam);

// ---- Record formats --------------------------------------------------------------------------
// Every 16-bit "np" field is a near offset into the data segment of the library that registers
// the model; 0 means none. The records are packed so that each field has its exact width.
#pragma pack(push, 1)

struct PROPINFO {
    WORD npszName;    // the property's zero-terminated name
    DWORD fl;         // low byte: data type (DT_*); the other bits: PF_*
    BYTE offsetData;  // where the value lies in the control's instance data
    BYTE infoData;
    LONG dataDefault;
    WORD npszEnumList;  // enumeration texts, each zero-terminated, an empty text ending them
    BYTE enumMax;
};

struct EVENTINFO {
    WORD npszName;
    WORD cParms;
    WORD cwParms;
    WORD npParmTypes;
    WORD npszParmProf;
    DWORD fl;
};

struct MODEL {
    WORD usVersion;
    DWORD fl;
    PCTLPROC pctlproc;
    WORD fsClassStyle;
    DWORD flWndStyle;
    WORD cbCtlExtra;  // bytes of instance data the host keeps for each control, zero-filled
    WORD idBmpPalette;
    WORD npszDefCtlName;
    WORD npszClassName;
    WORD npszParentClassName;
    WORD npproplist;   // 16-bit entries: standard codes or PROPINFO offsets, ended by 0
    WORD npeventlist;  // 16-bit entries: EVENTINFO offsets, ended by 0
    BYTE nDefProp;
    BYTE nDefEvent;
    BYTE nValueProp;
    WORD usCtlVersion;
};

struct MODELINFO {
    WORD usVersion;
    MODEL** lplpmodel;  // models, ended by a null pointer
};

#pragma pack(pop)

static_assert(sizeof(PROPINFO) == 15);
static_assert(sizeof(EVENTINFO) == 14);
static_assert(sizeof(MODEL) == 31 + sizeof(PCTLPROC));
static_assert(sizeof(MODELINFO) == 2 + sizeof(MODEL**));

// Data types: the low byte of PROPINFO::fl.
constexpr DWORD DT_HSZ = 0x01;    // a host string handle, 4 bytes of instance data
constexpr DWORD DT_SHORT = 0x02;  // a signed 16-bit integer
constexpr DWORD DT_ENUM = 0x06;   // one byte, 0 to enumMax, shown by its enumeration text
constexpr DWORD PF_DATATYPE_MASK = 0x000000FF;

// What the host does with a property.
constexpr DWORD PF_fSetData = 0x00000200;     // stores a new value in the instance data
constexpr DWORD PF_fSetMsg = 0x00000400;      // sends VBM_SETPROPERTY
constexpr DWORD PF_fNoShow = 0x00000800;      // not listed in the design-time property window
constexpr DWORD PF_fNoRuntimeW = 0x00001000;  // read-only at run time
constexpr DWORD PF_fGetData = 0x00002000;     // reads the value from the instance data
constexpr DWORD PF_fGetMsg = 0x00004000;      // sends VBM_GETPROPERTY first
constexpr DWORD PF_fSaveData = 0x00010000;    // saved with the form and loaded with it

// Property-list entries from 0xFF00 up are the host's standard properties, not offsets.
constexpr WORD STDPROP_FIRST = 0xFF00;
constexpr WORD STDPROP_NAME = 0xFFFF;
constexpr WORD STDPROP_INDEX = 0xFFFE;
constexpr WORD STDPROP_HWND = 0xFFFD;
constexpr WORD STDPROP_LEFT = 0xFFFA;
constexpr WORD STDPROP_TOP = 0xFFF9;
constexpr WORD STDPROP_WIDTH = 0xFFF8;
constexpr WORD STDPROP_HEIGHT = 0xFFF7;
constexpr WORD STDPROP_PARENT = 0xFFEB;
constexpr WORD STDPROP_TAG = 0xFFE6;

// Control messages the host sends to the control procedure.
constexpr WORD VBM_HOSTMESSAGE = 0x1000;
constexpr WORD VBM_GETPROPERTY = 0x1003;    // wordParam: property index
constexpr WORD VBM_SETPROPERTY = 0x1005;    // wordParam: property index; longParam: the value
constexpr WORD VBM_INITPROPPOPUP = 0x1009;  // wordParam: property index; result: popup window
constexpr WORD VBM_HELP = 0x1022;           // low byte of wordParam: VBHELP_*; high byte: index

constexpr BYTE VBHELP_PROP = 1;
constexpr BYTE VBHELP_EVT = 2;
constexpr BYTE VBHELP_CTL = 3;

// What VBGetMode answers.
constexpr WORD MODE_DESIGN = 1;
constexpr WORD MODE_RUN = 2;
constexpr WORD MODE_BREAK = 3;

// ---- Services --------------------------------------------------------------------------------

// Registers a model of the library whose instance is `module`; the model's near offsets are
// resolved against that module's data segment. Nonzero when registered.
BOOL VBRegisterModel(HANDLE module, MODEL* model) STANDIN_LINK_NAME(VBRegisterModel);
// The control's instance data (cbCtlExtra bytes), read and written in place; null for a
// handle that names no control.
LPVOID VBDerefControl(HCTL control) STANDIN_LINK_NAME(VBDerefControl);
// The host's default processing of a control message.
LONG VBDefControlProc(HCTL control, HWND window, WORD message, WORD wordParam, LONG longParam)
    STANDIN_LINK_NAME(VBDefControlProc);
// Raises an event of the control in the program; `params` is the event's parameter block.
ERR VBFireEvent(HCTL control, WORD event, LPVOID params) STANDIN_LINK_NAME(VBFireEvent);

// A host string in `segment` (the high half of a control handle) holding a copy of `text`;
// 0 when the segment names no control or `text` is null.
HSZ VBCreateHsz(WORD segment, LPCSTR text) STANDIN_LINK_NAME(VBCreateHsz);
// Frees a host string; does nothing for a null handle.
ERR VBDestroyHsz(HSZ string) STANDIN_LINK_NAME(VBDestroyHsz);
// The string's zero-terminated text; an empty text for a handle that names nothing.
LPSTR VBDerefHsz(HSZ string) STANDIN_LINK_NAME(VBDerefHsz);

// MODE_DESIGN, MODE_RUN or MODE_BREAK for the running program; 0 when no program runs.
WORD VBGetMode(void) STANDIN_LINK_NAME(VBGetMode);

// The string named by *string takes exactly `count` bytes (zero bytes included) and keeps its
// handle; a null handle gets a new string. `bytes` may point into the string itself.
ERR VBSetHlstr(HLSTR* string, LPCVOID bytes, WORD count) STANDIN_LINK_NAME(VBSetHlstr);
// The string's bytes, followed by a zero byte. A null handle is the empty string.
LPSTR VBDerefHlstr(HLSTR string) STANDIN_LINK_NAME(VBDerefHlstr);
// The string's length in bytes; 0 for a null handle.
WORD VBGetHlstrLen(HLSTR string) STANDIN_LINK_NAME(VBGetHlstrLen);

// Runs a dialog from a template of the module `instance` modally; returns the value given to
// EndDialog, or -1 when the dialog cannot be made.
std::int16_t VBDialogBoxParam(HANDLE instance, LPCSTR templateName, FARPROC dialogProc, LONG param)
    STANDIN_LINK_NAME(VBDialogBoxParam);
}
