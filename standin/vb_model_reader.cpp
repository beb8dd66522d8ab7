// Reading a model the way the host does: every near offset resolved against the data segment of
// the module that registers it, and nothing read outside that segment.
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "standin/loader.hpp"
#include "standin/vb_model.hpp"

namespace {

// Lists longer than this have lost their terminator.
constexpr std::size_t LongestList = 1024;

// Bounds-checked access to one data segment. Offset 0 is the null offset and yields nullopt, as
// does a null base. Results are copies, so they don't depend on the segment once read.
class SegmentReader {
  public:
    SegmentReader(const BYTE* base, DWORD size) : base_(base), size_(size) {}

    template <typename Record>
    std::optional<Record> record(WORD offset) const {
        // The sum is wider than 16 bits, so it can't wrap. In a segment of 0x1000 bytes a WORD at
        // 0x0FFE ends exactly at the limit and is read; at 0x0FFF the end would be 0x1001 and it
        // is refused.
        if (base_ == nullptr || offset == 0 || offset + sizeof(Record) > size_) {
            return std::nullopt;
        }
        Record value;
        // Copied by bytes because an offset in the segment need not be aligned for the record.
        std::memcpy(&value, base_ + offset, sizeof(Record));
        return value;
    }

    // The zero-terminated text at `offset`, or nullopt if it does not end inside the segment.
    std::optional<std::string> text(WORD offset) const {
        // The offset must be below the size before the subtraction in the search, which would
        // otherwise wrap to a huge length.
        if (base_ == nullptr || offset == 0 || offset >= size_) {
            return std::nullopt;
        }
        // Searches no further than the last byte of the segment, so a text without a terminator is
        // refused instead of being read past the end.
        const void* end = std::memchr(base_ + offset, '\0', size_ - offset);
        if (end == nullptr) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(base_ + offset),
                           static_cast<const BYTE*>(end) - (base_ + offset));
    }

    // A record that starts with the offset of its name, with that name read; both must lie in
    // the segment.
    template <typename Record>
    std::optional<std::pair<Record, std::string>> namedRecord(WORD offset) const {
        auto found = record<Record>(offset);
        if (!found) {
            return std::nullopt;
        }
        // A record whose name offset is 0 fails here, since text refuses the null offset. An empty
        // name at a real offset is accepted.
        auto name = text(found->npszName);
        if (!name) {
            return std::nullopt;
        }
        return std::pair{*found, std::move(*name)};
    }

    // Texts one after another, ended by an empty text.
    std::optional<std::vector<std::string>> textList(WORD offset) const {
        std::vector<std::string> texts;
        // Kept in 32 bits so that running past 0xFFFF is noticed below; a WORD would wrap round to
        // the start of the segment.
        DWORD position = offset;
        while (texts.size() < LongestList) {
            if (position > 0xFFFF) {
                return std::nullopt;
            }
            auto entry = text(static_cast<WORD>(position));
            if (!entry) {
                return std::nullopt;
            }
            if (entry->empty()) {
                return texts;
            }
            // Steps over the text and its terminator. "On" and "Off" at 0x0100 are read at 0x0100
            // and 0x0103, and the empty text at 0x0107 ends the list.
            position += static_cast<DWORD>(entry->size()) + 1;
            texts.push_back(std::move(*entry));
        }
        // Reached when the limit is hit before an empty text: the list is refused whole, not cut
        // short.
        return std::nullopt;
    }

    // 16-bit entries up to the first 0, which is not included.
    std::optional<std::vector<WORD>> wordList(WORD offset) const {
        std::vector<WORD> entries;
        DWORD position = offset;
        while (entries.size() < LongestList) {
            if (position > 0xFFFF) {
                return std::nullopt;
            }
            // A list that reaches the end of the segment without its 0 entry fails here, on the
            // first WORD that doesn't fit.
            auto entry = record<WORD>(static_cast<WORD>(position));
            if (!entry) {
                return std::nullopt;
            }
            if (*entry == 0) {
                return entries;
            }
            entries.push_back(*entry);
            // Entries lie two bytes apart, so a list of three entries at 0x0200 has its ending 0
            // at 0x0206.
            position += sizeof(WORD);
        }
        return std::nullopt;
    }

  private:
    const BYTE* base_;
    DWORD size_;
};

// Turns one list entry into a description. The entry is either a standard property's code or the
// offset of a PROPINFO, told apart by its value. nullopt means that the record, its name or its
// enum texts can't be read.
std::optional<standin::PropertyDescription> readProperty(const SegmentReader& segment, WORD index,
                                                         WORD entry) {
    standin::PropertyDescription description;
    description.index = index;
    if (entry >= STDPROP_FIRST) {
        description.standard = true;
        description.standardCode = entry;
        const char* name = standin::standardPropertyName(entry);
        // An unknown standard code is kept with an empty name, so that the properties after it
        // keep their positions. propertyIndex skips empty names, which leaves it reachable by
        // index alone.
        description.name = name != nullptr ? name : "";
        return description;
    }
    auto named = segment.namedRecord<PROPINFO>(entry);
    if (!named) {
        return std::nullopt;
    }
    const PROPINFO* record = &named->first;
    description.name = std::move(named->second);
    description.flags = record->fl;
    // The data type is a bit field within the flags; the flags are kept whole beside it for the
    // PF_ bits tested later.
    description.dataType = static_cast<BYTE>(record->fl & PF_DATATYPE_MASK);
    description.offsetData = record->offsetData;
    description.infoData = record->infoData;
    description.dataDefault = record->dataDefault;
    description.npszEnumList = record->npszEnumList;
    description.enumMax = record->enumMax;
    // The enum list is optional, but once an offset is given its texts must be readable, or the
    // property and with it the model is refused.
    if (record->npszEnumList != 0) {
        auto texts = segment.textList(record->npszEnumList);
        if (!texts) {
            return std::nullopt;
        }
        description.enumTexts = std::move(*texts);
    }
    return description;
}

// Works as readProperty does, except that a standard event gets no name at all: it can't be found
// by name but still holds its index in the list.
std::optional<standin::EventDescription> readEvent(const SegmentReader& segment, WORD index,
                                                   WORD entry) {
    standin::EventDescription description;
    description.index = index;
    if (entry >= STDPROP_FIRST) {
        description.standard = true;
        description.standardCode = entry;
        return description;
    }
    auto named = segment.namedRecord<EVENTINFO>(entry);
    if (!named) {
        return std::nullopt;
    }
    const EVENTINFO* record = &named->first;
    description.name = std::move(named->second);
    description.cParms = record->cParms;
    description.cwParms = record->cwParms;
    description.npParmTypes = record->npParmTypes;
    description.npszParmProf = record->npszParmProf;
    description.flags = record->fl;
    return description;
}

// Reads a model's property or event list (offset 0: none) with `readRecord`, one record per
// entry; any unreadable record fails the whole list.
template <typename Description>
bool readRecordList(const SegmentReader& segment, WORD listOffset,
                    std::optional<Description> (*readRecord)(const SegmentReader&, WORD, WORD),
                    std::vector<Description>& records) {
    if (listOffset == 0) {
        return true;
    }
    auto entries = segment.wordList(listOffset);
    if (!entries) {
        return false;
    }
    // The index counts standard entries too, so a description's index equals its position in the
    // result. setProperty, getProperty and VBFireEvent rely on this when they index the vectors
    // directly.
    for (std::size_t index = 0; index < entries->size(); ++index) {
        auto record = readRecord(segment, static_cast<WORD>(index), (*entries)[index]);
        if (!record) {
            return false;
        }
        // Records read before a failure stay in the vector; the caller must drop them when the
        // result is false, as readModel does by returning nullopt.
        records.push_back(std::move(*record));
    }
    return true;
}

}  // namespace

namespace standin {

const char* standardPropertyName(WORD code) {
    switch (code) {
        case STDPROP_NAME:
            return "Name";
        case STDPROP_INDEX:
            return "Index";
        case STDPROP_HWND:
            return "hWnd";
        case STDPROP_LEFT:
            return "Left";
        case STDPROP_TOP:
            return "Top";
        case STDPROP_WIDTH:
            return "Width";
        case STDPROP_HEIGHT:
            return "Height";
        case STDPROP_PARENT:
            return "Parent";
        case STDPROP_TAG:
            return "Tag";
        default:
            return nullptr;
    }
}

// Copies the plain fields first, then the texts and lists that need the module's data segment. A
// failure at any step gives up the whole description, so a caller never sees a half-read model.
std::optional<ModelDescription> readModel(HINSTANCE module, const MODEL* model) {
    const ModuleHeader* header = GetModuleHeader(module);
    if (header == nullptr || model == nullptr) {
        return std::nullopt;
    }
    const SegmentReader segment(header->dataSegment, header->dataSegmentSize);

    ModelDescription description;
    description.usVersion = model->usVersion;
    description.flags = model->fl;
    description.controlProcedure = model->pctlproc;
    description.classStyle = model->fsClassStyle;
    description.windowStyle = model->flWndStyle;
    description.cbCtlExtra = model->cbCtlExtra;
    description.idBmpPalette = model->idBmpPalette;
    description.nDefProp = model->nDefProp;
    description.nDefEvent = model->nDefEvent;
    description.nValueProp = model->nValueProp;
    description.usCtlVersion = model->usCtlVersion;
    description.npproplist = model->npproplist;
    description.npeventlist = model->npeventlist;

    auto defaultName = segment.text(model->npszDefCtlName);
    auto className = segment.text(model->npszClassName);
    // Both names are required to be readable here. An empty class name passes this test and is
    // refused by VBRegisterModel.
    if (!defaultName || !className) {
        return std::nullopt;
    }
    description.defaultName = std::move(*defaultName);
    description.className = std::move(*className);
    // An offset of 0 means no parent class and leaves the field as nullopt, while an offset that
    // can't be read fails the model.
    if (model->npszParentClassName != 0) {
        auto parentClassName = segment.text(model->npszParentClassName);
        if (!parentClassName) {
            return std::nullopt;
        }
        description.parentClassName = std::move(*parentClassName);
    }

    // The property list comes first; if it fails, the event list isn't read.
    if (!readRecordList(segment, model->npproplist, readProperty, description.properties) ||
        !readRecordList(segment, model->npeventlist, readEvent, description.events)) {
        return std::nullopt;
    }
    return description;
}

}  // namespace standin
