// The module header: what the loader learns of this library while it maps it, as Windows reads
// a module's header. Only the shared library holds this file; the unit tests link the rest of
// the code statically and declare nothing.
#include "platform/loader.hpp"

#include "control/control_model.hpp"
#include "control/library_start.hpp"
#include "resources/module_resources.hpp"

namespace morvane {
namespace {

constexpr WORD LocalHeapSize = 2048;

ModuleHeader Header{
    "MORVANE", &LibraryInit, "WEP", nullptr, 0, LocalHeapSize, ModuleResources, ModuleResourceCount,
};

}  // namespace
}  // namespace morvane

__attribute__((constructor)) static void declareModule() {
    // The image's address is known only once the module is mapped.
    morvane::Header.dataSegment = morvane::dataSegmentImage();
    morvane::Header.dataSegmentSize = morvane::DataSegmentSize;
    DeclareModuleHeader(&morvane::Header);
}
