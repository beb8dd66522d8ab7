// The library's own resources, as the build makes them from resources/morvane.rc: the table
// that the module header hands the loader.
#pragma once

#include "standin/loader.hpp"

namespace morvane {

extern const ResourceEntry ModuleResources[];
extern const WORD ModuleResourceCount;

}  // namespace morvane
