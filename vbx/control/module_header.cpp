// The module header: what the loader learns of this library while it maps it, as Windows reads
// a module's header. Only the shared library holds this file; the unit tests link the rest of
// the code statically and declare nothing.
#include "standin/loader.hpp"

#include "control/control_model.hpp"
#include "control/library_start.hpp"
#include "resources/module_resources.hpp"

namespace morvane {
namespace {

// HEAPSIZE of the module definition, which the build reads.
constexpr WORD LocalHeapSize = MORVANE_HEAP_SIZE;

// Zero until declareModule fills it: a static initialiser of its own (ModuleResourceCount lies in
// another file, so it would be one) may run after that constructor, as it does under clang, and
// would wipe the data segment from the header the loader then reads.
ModuleHeader Header{};

}  // namespace
}  // namespace morvane

__attribute__((constructor)) static void declareModule() {
    // The image's address is known only once the module is mapped.
    morvane::Header = ModuleHeader{
        "MORVANE",
        &morvane::LibraryInit,
        "WEP",
        morvane::dataSegmentImage(),
        morvane::DataSegmentSize,
        morvane::LocalHeapSize,
        morvane::ModuleResources,
        morvane::ModuleResourceCount,
    };
    DeclareModuleHeader(&morvane::Header);
}
