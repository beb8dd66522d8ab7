// Opens the region of a kernel's file that is built for one instruction set, named by
// MORVANE_BITSLICE_TARGET ("avx2", "avx512f") before this is included; bitslice_region_end.hpp
// closes it. Everything the kernels use besides their circuits is included here first, before
// the region, so that no code of theirs is built for the wider instruction set. Included once
// per kernel file, so it has no include guard.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/fips46_permutations.hpp"
#include "secret/secret.hpp"

#define MORVANE_BITSLICE_PRAGMA_TEXT(text) #text
#define MORVANE_BITSLICE_PRAGMA(text) _Pragma(MORVANE_BITSLICE_PRAGMA_TEXT(text))

#if defined(__clang__)
MORVANE_BITSLICE_PRAGMA(clang attribute push(__attribute__((target(MORVANE_BITSLICE_TARGET))),
                                             apply_to = function))
#else
#pragma GCC push_options
MORVANE_BITSLICE_PRAGMA(GCC target(MORVANE_BITSLICE_TARGET))
#endif
