// Test hooks of the loader stand-in.
#pragma once

#include "standin/win_types.hpp"

extern "C" {
struct ModuleHeader;  // standin/loader.hpp
}

namespace standin {

// Gives code linked into the test itself a module instance, with the header's data segment and
// resources found as for a loaded library. The entry point is not run. Returns the instance.
HINSTANCE registerStaticModule(const ModuleHeader& header);
// Forgets a module registered with registerStaticModule.
void unregisterStaticModule(HINSTANCE instance);

}  // namespace standin
