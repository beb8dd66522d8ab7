// Whether the bitsliced AVX2 batches run: the processor must have AVX2 (asked once, at run
// time), and tests and benchmarks can switch them off to run the portable path alone.
#pragma once

namespace morvane {

bool vectorUnitPresent();
void allowVectorUnit(bool allowed);
bool vectorUnitInUse();

}  // namespace morvane
