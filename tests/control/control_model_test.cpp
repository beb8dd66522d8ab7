// The control's models as the host reads them: through the near offsets into the library's
// data segment, for each host version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "control/control_model.hpp"
#include "control/control_procedure.hpp"
#include "standin/hooks/loader_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/loader.hpp"

namespace {

using morvane::LibraryData;

// Checks the model records that describe the control to its host: which record each host version
// gets, what its lists hold and whether registration accepts it. The fixture registers the
// linked-in data segment as a module, because the records refer to names and lists by near offsets
// that mean nothing without a segment to resolve them in. Most tests therefore go through read,
// which follows the offsets as a host would. The last test repeats the reading on the library file
// itself.
class ControlModel : public ::testing::Test {
  protected:
    void SetUp() override {
        const ModuleHeader header{
            "MORVANE", nullptr, nullptr, morvane::dataSegmentImage(), morvane::DataSegmentSize,
            0,         nullptr, 0,
        };
        module = standin::registerStaticModule(header);
    }
    void TearDown() override {
        standin::forgetRegisteredModels();
        standin::unregisterStaticModule(module);
    }

    standin::ModelDescription read(const MODEL* model) const {
        auto description = standin::readModel(module, model);
        EXPECT_TRUE(description.has_value());
        // When the model cannot be read, callers get an empty description, so their checks on the
        // list sizes stop the test before anything is indexed.
        return description.value_or(standin::ModelDescription{});
    }

    HINSTANCE module = 0;
};

TEST_F(ControlModel, PicksTheRecordsByHostVersion) {
    struct Case {
        WORD version;
        const MODELINFO* info;
        const MODEL* model;
    };
    // The rows sit on both sides of each limit. Versions up to and including 0x0100 get the first
    // record and those up to 0x0200 the second; 0x0201 already gets the third, as does everything
    // above it.
    const Case cases[] = {
        {0x0000, &LibraryData.CipherModelInfoVb1, &LibraryData.CipherModelVb1},
        {0x0100, &LibraryData.CipherModelInfoVb1, &LibraryData.CipherModelVb1},
        {0x0101, &LibraryData.CipherModelInfoVb2, &LibraryData.CipherModelVb2},
        {0x0200, &LibraryData.CipherModelInfoVb2, &LibraryData.CipherModelVb2},
        {0x0201, &LibraryData.CipherModelInfoVb3, &LibraryData.CipherModelVb3},
        {0x0300, &LibraryData.CipherModelInfoVb3, &LibraryData.CipherModelVb3},
        {0x0400, &LibraryData.CipherModelInfoVb3, &LibraryData.CipherModelVb3},
        {0xFFFF, &LibraryData.CipherModelInfoVb3, &LibraryData.CipherModelVb3},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(VBGETMODELINFO(each.version), each.info) << std::hex << each.version;
        EXPECT_EQ(morvane::modelForVersion(each.version), each.model) << std::hex << each.version;
    }
}

TEST_F(ControlModel, EachModelInformationListsItsOneModel) {
    struct Case {
        const MODELINFO* info;
        WORD version;
        const MODEL* model;
    };
    const Case cases[] = {
        {&LibraryData.CipherModelInfoVb1, 0x0100, &LibraryData.CipherModelVb1},
        {&LibraryData.CipherModelInfoVb2, 0x0200, &LibraryData.CipherModelVb2},
        {&LibraryData.CipherModelInfoVb3, 0x0300, &LibraryData.CipherModelVb3},
    };
    for (const Case& each : cases) {
        // WORD{} makes a copy, because the comparison macros take references and a reference
        // cannot be bound to a field of a packed record.
        EXPECT_EQ(WORD{each.info->usVersion}, each.version);
        MODEL** const models = each.info->lplpmodel;  // a copy: the record is packed
        ASSERT_NE(models, nullptr);
        EXPECT_EQ(models[0], each.model);
        // The list of models has no count; the null pointer after the one entry is what ends it.
        EXPECT_EQ(models[1], nullptr);
        EXPECT_EQ(WORD{each.model->usVersion}, each.version);
    }
}

// One expected row of the property list. The index is the position in that list, the offset is
// where the value lies in the control's data, and enumTexts is empty for a property that is not an
// enumeration.
struct ExpectedProperty {
    WORD index;
    const char* name;
    BYTE type;
    DWORD flags;
    BYTE offset;
    std::vector<std::string> enumTexts;
};

const std::vector<ExpectedProperty>& customProperties() {
    // Built once, at the first call, and shared by reference afterwards. The offsets do not follow
    // list order: Handle at 22 lies before ParityCheck at 24. No row covers bytes 18 and 19,
    // between BufferSize and Status.
    static const std::vector<ExpectedProperty> table{
        {9,
         "DESMode",
         DT_ENUM,
         0x00012606,
         0,
         {"0 - Electronic Codebook", "1 - Cipher Block Chaining", "2 - Cipher Feedback",
          "3 - Output Feedback"}},
        {10, "CipherKey", DT_HSZ, 0x00002E01, 2, {}},
        {11, "InitVector", DT_HSZ, 0x00002E01, 6, {}},
        {12, "RandomKey", DT_HSZ, 0x00006A01, 10, {}},
        {13, "BlockSize", DT_SHORT, 0x00012602, 14, {}},
        {14, "BufferSize", DT_SHORT, 0x00012602, 16, {}},
        {15, "Status", DT_SHORT, 0x00013802, 20, {}},
        {16,
         "ParityCheck",
         DT_ENUM,
         0x00012606,
         24,
         {"0 - Parity Check OFF", "1 - Parity Check ON"}},
        {17, "Handle", DT_SHORT, 0x00013802, 22, {}},
        {18, "(About)", DT_HSZ, 0x00003001, 25, {}},
        {19, "Version", DT_HSZ, 0x00003001, 29, {}},
    };
    return table;
}

TEST_F(ControlModel, TheHostReadsEachPropertyThroughTheOffsets) {
    for (const MODEL* model :
         {&LibraryData.CipherModelVb1, &LibraryData.CipherModelVb2, &LibraryData.CipherModelVb3}) {
        const standin::ModelDescription description = read(model);
        // Nine standard entries and eleven of the control's own make the 20. This stops the test
        // because the loops below index up to 19.
        ASSERT_EQ(description.properties.size(), 20u) << "20 entries before the 0";

        // Entries 0 to 8 are the host's standard properties, which the list names by code instead
        // of by an offset to a record.
        const WORD standardCodes[] = {0xFFFF, 0xFFFE, 0xFFFA, 0xFFF9, 0xFFEB,
                                      0xFFE6, 0xFFFD, 0xFFF8, 0xFFF7};
        for (WORD index = 0; index < 9; ++index) {
            EXPECT_TRUE(description.properties[index].standard) << index;
            EXPECT_EQ(description.properties[index].standardCode, standardCodes[index]) << index;
        }
        for (const ExpectedProperty& expected : customProperties()) {
            const standin::PropertyDescription& property = description.properties[expected.index];
            EXPECT_FALSE(property.standard) << expected.name;
            EXPECT_EQ(property.name, expected.name);
            EXPECT_EQ(property.dataType, expected.type) << expected.name;
            EXPECT_EQ(property.flags, expected.flags) << expected.name;
            EXPECT_EQ(property.offsetData, expected.offset) << expected.name;
            EXPECT_EQ(property.infoData, 0) << expected.name;
            EXPECT_EQ(property.dataDefault, 0) << expected.name;
            EXPECT_EQ(property.enumTexts, expected.enumTexts) << expected.name;
            // The maximum is the last valid value, not the number of texts: four mode texts give
            // 3, two parity texts give 1. An empty list is handled apart, because 0 - 1 would wrap
            // round in an unsigned size.
            EXPECT_EQ(property.enumMax,
                      expected.enumTexts.empty() ? 0 : expected.enumTexts.size() - 1)
                << expected.name;
            // An offset of 0 stands for no list, so it must be nonzero exactly for the properties
            // that have texts.
            EXPECT_EQ(property.npszEnumList != 0, !expected.enumTexts.empty()) << expected.name;
        }
        // Ties the constant to the list order; a property inserted before Version without changing
        // the constant fails here.
        EXPECT_EQ(description.properties[morvane::property::Version].name, "Version");

        // The list itself ends in a 0 right after its twentieth entry.
        WORD terminator = 0xFFFF;
        // Reads the raw segment, 40 bytes past the start of the list, since the description holds
        // the entries without their end mark. The variable starts as 0xFFFF so that the 0 can only
        // come from the segment.
        std::memcpy(&terminator,
                    morvane::dataSegmentImage() + model->npproplist + 20 * sizeof(WORD),
                    sizeof terminator);
        EXPECT_EQ(terminator, 0);
    }
}

TEST_F(ControlModel, TheEventListHoldsFaultAlone) {
    const standin::ModelDescription description = read(&LibraryData.CipherModelVb3);
    ASSERT_EQ(description.events.size(), 1u);
    // With one event in the list, the constant has to be 0 to stay within it.
    const standin::EventDescription& fault = description.events[morvane::FaultEvent];
    EXPECT_EQ(fault.name, "Fault");
    EXPECT_EQ(fault.cParms, 0);
    EXPECT_EQ(fault.cwParms, 0);
    EXPECT_EQ(fault.npParmTypes, 0);
    EXPECT_EQ(fault.npszParmProf, 0);
    EXPECT_EQ(fault.flags, 0u);
}

TEST_F(ControlModel, TheThreeModelsDifferOnlyInVersionFlagsAndValueProperty) {
    struct Case {
        const MODEL* model;
        WORD version;
        DWORD flags;
        BYTE valueProperty;
    };
    // The value property is a list index, so 9 names DESMode. The oldest model has neither that
    // nor the flag.
    const Case cases[] = {
        {&LibraryData.CipherModelVb1, 0x0100, 0, 0},
        {&LibraryData.CipherModelVb2, 0x0200, 0x00000020, 9},
        {&LibraryData.CipherModelVb3, 0x0300, 0x00000020, 9},
    };
    // The newest model serves as the yardstick, so its own row compares the property lists with
    // themselves.
    const standin::ModelDescription reference = read(&LibraryData.CipherModelVb3);
    std::vector<WORD> ownOffsets;
    for (const Case& each : cases) {
        const standin::ModelDescription description = read(each.model);
        EXPECT_EQ(description.usVersion, each.version);
        EXPECT_EQ(description.flags, each.flags) << std::hex << each.version;
        EXPECT_EQ(description.nValueProp, each.valueProperty) << std::hex << each.version;

        EXPECT_EQ(description.controlProcedure, &CIPHERCTLPROC);
        EXPECT_EQ(description.classStyle, 0x0003);
        EXPECT_EQ(description.windowStyle, 0u);
        // Version is the last field and starts at 29. A text handle takes 4 bytes, as the offsets
        // 2, 6, 10 and 14 show, so the data ends at 33. A new field has to raise this number too.
        EXPECT_EQ(description.cbCtlExtra, 33);
        EXPECT_EQ(description.idBmpPalette, 8000);
        EXPECT_EQ(description.defaultName, "Morvane");
        EXPECT_EQ(description.className, "Tarnwell");
        EXPECT_FALSE(description.parentClassName.has_value());
        // Also an index into the property list; 5 falls among the nine standard entries.
        EXPECT_EQ(description.nDefProp, 5);
        EXPECT_EQ(description.nDefEvent, 0);
        EXPECT_EQ(description.usCtlVersion, 0);
        ASSERT_EQ(description.properties.size(), reference.properties.size());
        for (std::size_t index = 0; index < reference.properties.size(); ++index) {
            EXPECT_EQ(description.properties[index].name, reference.properties[index].name);
            EXPECT_EQ(description.properties[index].flags, reference.properties[index].flags);
        }
        ownOffsets.insert(ownOffsets.end(), {each.model->npszDefCtlName, each.model->npszClassName,
                                             each.model->npproplist, each.model->npeventlist});
    }
    // Each model has its own copy of the names and lists.
    std::sort(ownOffsets.begin(), ownOffsets.end());
    // Sorting puts equal offsets next to each other, so finding no equal neighbours shows that all
    // twelve, four from each model, differ.
    EXPECT_EQ(std::adjacent_find(ownOffsets.begin(), ownOffsets.end()), ownOffsets.end());
}

TEST_F(ControlModel, TheHostAcceptsEachModel) {
    for (MODEL* model :
         {&LibraryData.CipherModelVb1, &LibraryData.CipherModelVb2, &LibraryData.CipherModelVb3}) {
        EXPECT_EQ(VBRegisterModel(module, model), 1) << std::hex << model->usVersion;
    }
    // The three models share one class name, yet each registration is kept as an entry of its own.
    EXPECT_EQ(standin::registeredModels(module).size(), 3u);
}

// Works without the fixture, on the library file instead of the linked-in code. Everything is
// reached through the loaded module's exports, because calling VBGETMODELINFO by name would answer
// from this test's own copy.
TEST(ControlModelInTheLibrary, ResolvesAgainstTheLoadedModulesDataSegment) {
    const HINSTANCE instance = LoadLibrary(MORVANE_LIBRARY_PATH);
    // LoadLibrary reports failure with a value below 32, not only with 0.
    ASSERT_GE(instance, 32);
    using GetModelInfo = MODELINFO* (*)(WORD);
    auto getModelInfo = reinterpret_cast<GetModelInfo>(GetProcAddress(instance, "VBGETMODELINFO"));
    ASSERT_NE(getModelInfo, nullptr);
    const MODELINFO* info = getModelInfo(0x0200);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(WORD{info->usVersion}, 0x0200);
    // The offsets must be resolved in the module the record came from, hence the loaded instance
    // here.
    const auto description = standin::readModel(instance, info->lplpmodel[0]);
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->className, "Tarnwell");
    EXPECT_EQ(description->properties.size(), 20u);
    // The procedure has to be the loaded module's export, not the function of the same name linked
    // into this test.
    EXPECT_EQ(reinterpret_cast<FARPROC>(description->controlProcedure),
              GetProcAddress(instance, "CIPHERCTLPROC"));
    // The library is released last, as info points into its data.
    FreeLibrary(instance);
}

}  // namespace
