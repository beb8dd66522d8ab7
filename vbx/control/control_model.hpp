// What the Visual Basic host knows of the Tarnwell control: its models, one per host version,
// with the property and event records, all laid out in the library's data segment so that
// every near offset in them is a real offset into that image.
#pragma once

#include <array>
#include <cstddef>

#include "control/control_data.hpp"
#include "control/property_indexes.hpp"
#include "morvane/export.h"
#include "standin/vbapi.hpp"

namespace morvane {

template <std::size_t Length>
using Text = std::array<char, Length>;

inline constexpr char ControlClassName[] = "Tarnwell";
inline constexpr char DefaultControlName[] = "Morvane";

// Each enumeration text is zero-terminated; the array's own terminator is the empty text that
// ends the list.
inline constexpr char DESModeTexts[] =
    "0 - Electronic Codebook\0"
    "1 - Cipher Block Chaining\0"
    "2 - Cipher Feedback\0"
    "3 - Output Feedback\0";
inline constexpr char ParityCheckTexts[] =
    "0 - Parity Check OFF\0"
    "1 - Parity Check ON\0";

// The names and lists that each model has a copy of.
struct ModelTexts {
    Text<sizeof DefaultControlName> defaultName;
    Text<sizeof ControlClassName> className;
    // Nine standard-property codes, the eleven property records, 0.
    std::array<WORD, property::StandardCount + property::CustomCount + 1> propertyList;
    std::array<WORD, 2> eventList;  // the Fault record, 0
};

// The library's data segment image. Nothing lies at offset 0, which stands for "none".
struct DataSegment {
    std::array<BYTE, 16> reserved;
    Text<sizeof "DESMode"> nameDESMode;
    Text<sizeof "CipherKey"> nameCipherKey;
    Text<sizeof "InitVector"> nameInitVector;
    Text<sizeof "RandomKey"> nameRandomKey;
    Text<sizeof "BlockSize"> nameBlockSize;
    Text<sizeof "BufferSize"> nameBufferSize;
    Text<sizeof "Status"> nameStatus;
    Text<sizeof "ParityCheck"> nameParityCheck;
    Text<sizeof "Handle"> nameHandle;
    Text<sizeof "(About)"> nameAbout;
    Text<sizeof "Version"> nameVersion;
    Text<sizeof DESModeTexts> enumDESMode;
    Text<sizeof ParityCheckTexts> enumParityCheck;
    Text<sizeof "Fault"> nameFault;
    std::array<PROPINFO, property::CustomCount> properties;  // in index order, from DESMode
    EVENTINFO eventFault;
    ModelTexts textsVb1;
    ModelTexts textsVb2;
    ModelTexts textsVb3;
    MODEL CipherModelVb1;
    MODEL CipherModelVb2;
    MODEL CipherModelVb3;
    // The model, then null. Plain arrays: the records point at them while the image is made.
    MODEL* modelListVb1[2];
    MODEL* modelListVb2[2];
    MODEL* modelListVb3[2];
    MODELINFO CipherModelInfoVb1;
    MODELINFO CipherModelInfoVb2;
    MODELINFO CipherModelInfoVb3;
};

static_assert(sizeof(DataSegment) <= 0x10000, "a data segment holds at most 64 KiB");

// The image itself, for the module header and for tests that link the library's code.
extern DataSegment LibraryData;
BYTE* dataSegmentImage();
inline constexpr DWORD DataSegmentSize = sizeof(DataSegment);

// Host versions as VBINITCC and VBGETMODELINFO pass them, and as each model states its own.
inline constexpr WORD HostVersionVb1 = 0x0100;
inline constexpr WORD HostVersionVb2 = 0x0200;
inline constexpr WORD HostVersionVb3 = 0x0300;

// The records for a host version: up to 1.0 Visual Basic 1.0, up to 2.0 Visual Basic 2.0, else
// 3.0.
enum class HostGeneration { Vb1, Vb2, Vb3 };
HostGeneration generationForVersion(WORD hostVersion);
MODEL* modelForVersion(WORD hostVersion);
MODELINFO* modelInfoForVersion(WORD hostVersion);

}  // namespace morvane

// The model information that fits the host's version.
extern "C" MORVANE_EXPORT MODELINFO* VBGETMODELINFO(WORD version);
