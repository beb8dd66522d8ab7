// Closes the region that bitslice_region_begin.hpp opened. Included once per kernel file, so it
// has no include guard.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef MORVANE_BITSLICE_TARGET
