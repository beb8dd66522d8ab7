/*
 * Looks up the library's exported functions by name and hands them to the fuzz targets as typed
 * pointers. The first call to exports() runs library(), which loads the file at libraryPath();
 * both results sit in function-local statics, so the load and the nine lookups happen once per
 * process. A failure at either step goes to fail() with the path in the message.
 */
#include "tests/fuzz/loaded_library.hpp"

#include <string>

#include "standin/loader.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace morvane::fuzz {
namespace {

template <typename Function>
Function resolve(HINSTANCE instance, const char* name) {
    const FARPROC found = GetProcAddress(instance, name);
    if (found == nullptr) {
        fail(std::string(libraryPath()) + " does not export " + name);
    }
    return reinterpret_cast<Function>(found);
}

}  // namespace

const char* libraryPath() {
    return MORVANE_LIBRARY_PATH;
}

HINSTANCE library() {
    static const HINSTANCE instance = [] {
        const HINSTANCE loaded = LoadLibrary(libraryPath());
        // LoadLibrary reports failure as a value below 32 rather than as null, so 31 is an error
        // code and 32 the first real handle.
        if (loaded < 32) {
            fail(std::string("cannot load ") + libraryPath() + " (error " + std::to_string(loaded) +
                 ")");
        }
        return loaded;
    }();
    return instance;
}

const Exports& exports() {
    static const Exports found = [] {
        const HINSTANCE instance = library();
        Exports names;
        names.reset = resolve<ResetFunction>(instance, "MVRESET");
        names.encryptBuffer = resolve<BufferFunction>(instance, "MVENCRYPTBUFFER");
        names.decryptBuffer = resolve<BufferFunction>(instance, "MVDECRYPTBUFFER");
        names.encryptString = resolve<StringFunction>(instance, "MVENCRYPTSTRING");
        names.decryptString = resolve<StringFunction>(instance, "MVDECRYPTSTRING");
        names.weakKeyString = resolve<BasicKeyFunction>(instance, "MVWEAKKEYSTR");
        names.weakKeyText = resolve<TextKeyFunction>(instance, "MVWEAKKEYCH");
        names.setParityString = resolve<BasicKeyFunction>(instance, "MVSETKEYSTRPARITY");
        names.setParityText = resolve<TextKeyFunction>(instance, "MVSETKEYCHPARITY");
        return names;
    }();
    return found;
}

}  // namespace morvane::fuzz
