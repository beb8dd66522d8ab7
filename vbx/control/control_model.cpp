// The control's models and records in the library's data segment image.
#include "control/control_model.hpp"

#include "control/control_procedure.hpp"
#include "control/library_start.hpp"
#include "standin/user.hpp"

namespace morvane {
namespace {

// A near offset: where a member lies in the data segment image.
constexpr WORD nearOffset(std::size_t offset) {
    // The narrowing loses nothing: the header asserts that the whole image is at most 64 KiB, so
    // the offset of each member fits in 16 bits.
    return static_cast<WORD>(offset);
}

// Turns a property index into the near offset of its record. Indexes count from
// property::FirstCustom, so that one gives the start of the properties array and FirstCustom + 2
// gives the start plus two record sizes.
constexpr WORD propertyRecordOffset(WORD index) {
    return static_cast<WORD>(offsetof(DataSegment, properties) +
                             (index - property::FirstCustom) * sizeof(PROPINFO));
}

// A property's index is its position in this list, so the order is binding: STDPROP_TAG stands at
// position 5, the value of TagProperty, and the custom entries must follow the order of the
// property constants and of LibraryData.properties. The closing 0 ends the list.
constexpr std::array<WORD, property::StandardCount + property::CustomCount + 1> PropertyList{
    STDPROP_NAME,
    STDPROP_INDEX,
    STDPROP_LEFT,
    STDPROP_TOP,
    STDPROP_PARENT,
    STDPROP_TAG,
    STDPROP_HWND,
    STDPROP_WIDTH,
    STDPROP_HEIGHT,
    propertyRecordOffset(property::DESMode),
    propertyRecordOffset(property::CipherKey),
    propertyRecordOffset(property::InitVector),
    propertyRecordOffset(property::RandomKey),
    propertyRecordOffset(property::BlockSize),
    propertyRecordOffset(property::BufferSize),
    propertyRecordOffset(property::Status),
    propertyRecordOffset(property::ParityCheck),
    propertyRecordOffset(property::Handle),
    propertyRecordOffset(property::About),
    propertyRecordOffset(property::Version),
    0,
};

// One value serves all three copies, because the offsets in both lists count from the start of the
// data segment and not from the copy that holds them.
constexpr ModelTexts Texts{
    .defaultName = std::to_array(DefaultControlName),
    .className = std::to_array(ControlClassName),
    .propertyList = PropertyList,
    .eventList = {static_cast<WORD>(offsetof(DataSegment, eventFault)), 0},
};

// Name and enumList are near offsets into the image, and an enumList of 0 means the property has
// no list of texts. The field offset fits in a BYTE since CipherCtlData is only 33 bytes long. For
// an enumeration, enumMax is the highest value, not the count: 3 for the four DES modes.
constexpr PROPINFO propertyRecord(WORD name, DWORD flags, std::size_t field, WORD enumList = 0,
                                  BYTE enumMax = 0) {
    return PROPINFO{
        .npszName = name,
        .fl = flags,
        .offsetData = static_cast<BYTE>(field),
        .infoData = 0,
        .dataDefault = 0,
        .npszEnumList = enumList,
        .enumMax = enumMax,
    };
}

// The flags of each kind of property.
constexpr DWORD SettingFlags = PF_fSetData | PF_fSetMsg | PF_fGetData | PF_fSaveData;
// Setting such a text also sends VBM_SETPROPERTY, while reading takes the stored field without a
// message. Lacking PF_fSaveData, the key and vector are not written out with the form.
constexpr DWORD HiddenTextFlags = PF_fSetData | PF_fSetMsg | PF_fNoShow | PF_fGetData;
// The reverse of the other texts: PF_fGetMsg makes a read send VBM_GETPROPERTY, so the control can
// act on it, and a write stores the text without a message.
constexpr DWORD RandomKeyFlags = PF_fSetData | PF_fNoShow | PF_fGetData | PF_fGetMsg;
// For Status and Handle: a program can read them but not assign them, and they stay out of the
// Properties window.
constexpr DWORD SavedReadOnlyFlags = PF_fNoShow | PF_fNoRuntimeW | PF_fGetData | PF_fSaveData;
// Without PF_fNoShow these entries appear in the Properties window, which is where the user
// reaches the (About) entry.
constexpr DWORD ShownReadOnlyFlags = PF_fNoRuntimeW | PF_fGetData;

// The standard property the host selects first in its property list.
constexpr BYTE TagProperty = 5;

// One model; the three differ only in the version, the model flags and the value property.
constexpr MODEL modelRecord(WORD version, DWORD flags, BYTE valueProperty,
                            std::size_t textsOffset) {
    // The textsOffset argument picks the model's own copy of the names and lists. Were that copy
    // at 0x400, the default name would be at 0x400, the class name at 0x408 after the eight bytes
    // of "Morvane", the property list at 0x412 and the event list at 0x43C.
    return MODEL{
        .usVersion = version,
        .fl = flags,
        .pctlproc = &CIPHERCTLPROC,
        .fsClassStyle = static_cast<WORD>(CS_VREDRAW | CS_HREDRAW),
        .flWndStyle = 0,
        .cbCtlExtra = sizeof(CipherCtlData),
        .idBmpPalette = ToolboxBitmapId,
        .npszDefCtlName = static_cast<WORD>(textsOffset + offsetof(ModelTexts, defaultName)),
        .npszClassName = static_cast<WORD>(textsOffset + offsetof(ModelTexts, className)),
        .npszParentClassName = 0,
        .npproplist = static_cast<WORD>(textsOffset + offsetof(ModelTexts, propertyList)),
        .npeventlist = static_cast<WORD>(textsOffset + offsetof(ModelTexts, eventList)),
        .nDefProp = TagProperty,
        .nDefEvent = 0,
        .nValueProp = valueProperty,
        .usCtlVersion = 0,
    };
}

// The model flag that Visual Basic 2.0 and later read (0x20: the model names a value property).
constexpr DWORD ModelFlagsVb2 = 0x00000020;

}  // namespace

// Being constinit, the image is complete before any code runs, including the pointers from the
// model lists and information records back into this same object. The property records must stay
// in index order, since propertyRecordOffset finds them by position alone.
constinit DataSegment LibraryData{
    .reserved = {},
    .nameDESMode = std::to_array("DESMode"),
    .nameCipherKey = std::to_array("CipherKey"),
    .nameInitVector = std::to_array("InitVector"),
    .nameRandomKey = std::to_array("RandomKey"),
    .nameBlockSize = std::to_array("BlockSize"),
    .nameBufferSize = std::to_array("BufferSize"),
    .nameStatus = std::to_array("Status"),
    .nameParityCheck = std::to_array("ParityCheck"),
    .nameHandle = std::to_array("Handle"),
    .nameAbout = std::to_array("(About)"),
    .nameVersion = std::to_array("Version"),
    .enumDESMode = std::to_array(DESModeTexts),
    .enumParityCheck = std::to_array(ParityCheckTexts),
    .nameFault = std::to_array("Fault"),
    .properties =
        {
            propertyRecord(nearOffset(offsetof(DataSegment, nameDESMode)), DT_ENUM | SettingFlags,
                           offsetof(CipherCtlData, DESMode),
                           nearOffset(offsetof(DataSegment, enumDESMode)), 3),
            propertyRecord(nearOffset(offsetof(DataSegment, nameCipherKey)),
                           DT_HSZ | HiddenTextFlags, offsetof(CipherCtlData, CipherKey)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameInitVector)),
                           DT_HSZ | HiddenTextFlags, offsetof(CipherCtlData, InitVector)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameRandomKey)),
                           DT_HSZ | RandomKeyFlags, offsetof(CipherCtlData, RandomKey)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameBlockSize)),
                           DT_SHORT | SettingFlags, offsetof(CipherCtlData, BlockSize)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameBufferSize)),
                           DT_SHORT | SettingFlags, offsetof(CipherCtlData, BufferSize)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameStatus)),
                           DT_SHORT | SavedReadOnlyFlags, offsetof(CipherCtlData, Status)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameParityCheck)),
                           DT_ENUM | SettingFlags, offsetof(CipherCtlData, ParityCheck),
                           nearOffset(offsetof(DataSegment, enumParityCheck)), 1),
            propertyRecord(nearOffset(offsetof(DataSegment, nameHandle)),
                           DT_SHORT | SavedReadOnlyFlags, offsetof(CipherCtlData, Handle)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameAbout)),
                           DT_HSZ | ShownReadOnlyFlags, offsetof(CipherCtlData, About)),
            propertyRecord(nearOffset(offsetof(DataSegment, nameVersion)),
                           DT_HSZ | ShownReadOnlyFlags, offsetof(CipherCtlData, Version)),
        },
    .eventFault =
        {
            .npszName = nearOffset(offsetof(DataSegment, nameFault)),
            .cParms = 0,
            .cwParms = 0,
            .npParmTypes = 0,
            .npszParmProf = 0,
            .fl = 0,
        },
    .textsVb1 = Texts,
    .textsVb2 = Texts,
    .textsVb3 = Texts,
    .CipherModelVb1 = modelRecord(HostVersionVb1, 0, 0, offsetof(DataSegment, textsVb1)),
    .CipherModelVb2 = modelRecord(HostVersionVb2, ModelFlagsVb2, property::DESMode,
                                  offsetof(DataSegment, textsVb2)),
    .CipherModelVb3 = modelRecord(HostVersionVb3, ModelFlagsVb2, property::DESMode,
                                  offsetof(DataSegment, textsVb3)),
    .modelListVb1 = {&LibraryData.CipherModelVb1, nullptr},
    .modelListVb2 = {&LibraryData.CipherModelVb2, nullptr},
    .modelListVb3 = {&LibraryData.CipherModelVb3, nullptr},
    .CipherModelInfoVb1 = {HostVersionVb1, LibraryData.modelListVb1},
    .CipherModelInfoVb2 = {HostVersionVb2, LibraryData.modelListVb2},
    .CipherModelInfoVb3 = {HostVersionVb3, LibraryData.modelListVb3},
};

// The base that near offsets are added to: this address plus a model's npszClassName is the
// address of the text "Tarnwell".
BYTE* dataSegmentImage() {
    return reinterpret_cast<BYTE*>(&LibraryData);
}

// A version between two known ones takes the later generation: 0x0100 gives Vb1, 0x0101 and 0x0200
// give Vb2, 0x0201 and anything higher give Vb3.
HostGeneration generationForVersion(WORD hostVersion) {
    if (hostVersion <= HostVersionVb1) {
        return HostGeneration::Vb1;
    }
    if (hostVersion <= HostVersionVb2) {
        return HostGeneration::Vb2;
    }
    return HostGeneration::Vb3;
}

// The result points into LibraryData and is never null; the caller must not free it.
MODEL* modelForVersion(WORD hostVersion) {
    switch (generationForVersion(hostVersion)) {
        case HostGeneration::Vb1:
            return &LibraryData.CipherModelVb1;
        case HostGeneration::Vb2:
            return &LibraryData.CipherModelVb2;
        case HostGeneration::Vb3:
            // Leaves the switch for the final return, so that each path through the function
            // yields a model.
            break;
    }
    return &LibraryData.CipherModelVb3;
}

// Chooses through generationForVersion just as modelForVersion does, so for one version the list
// in the returned record names the same model that modelForVersion returns.
MODELINFO* modelInfoForVersion(WORD hostVersion) {
    switch (generationForVersion(hostVersion)) {
        case HostGeneration::Vb1:
            return &LibraryData.CipherModelInfoVb1;
        case HostGeneration::Vb2:
            return &LibraryData.CipherModelInfoVb2;
        case HostGeneration::Vb3:
            break;
    }
    return &LibraryData.CipherModelInfoVb3;
}

}  // namespace morvane

// Exported with C linkage for the host to call. Every version value gets a record, even 0 or one
// above 3.0, so an unknown version is not refused here.
extern "C" MODELINFO* VBGETMODELINFO(WORD version) {
    return morvane::modelInfoForVersion(version);
}
