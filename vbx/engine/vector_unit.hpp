// Which batch path runs: the processor's best (asked once, at run time), unless tests or
// benchmarks cap it at a lower level to run the paths below it alone.
#pragma once

namespace morvane {

// In order of speed. Portable is the table round alone; PortableSliced adds the bitsliced
// batches in plain 64-bit words, Avx2 and Avx512 their vector kernels.
enum class VectorLevel { Portable, PortableSliced, Avx2, Avx512 };

// Every level from Portable up to this one can run here.
VectorLevel vectorLevelPresent();
// Runs no level above `highest` (the processor's best is still the limit).
void allowVectorUnit(VectorLevel highest);
VectorLevel vectorLevelInUse();

const char* vectorLevelName(VectorLevel level);

// Whether the serial chains cut their table indices out with bextr: where the processor has
// BMI1 and the level in use is Avx2 or above, so that capping the level runs the shifts too.
bool fieldExtractInUse();

// Whether they also take IP and IP-1 in one GFNI instruction each (bit_gather.hpp): where
// fieldExtractInUse(), the processor has GFNI and SSSE3 and the level in use is Avx512, so that
// capping the level at Avx2 runs bextr alone (as processors with GFNI and no AVX-512 do).
bool gatherInUse();

}  // namespace morvane
