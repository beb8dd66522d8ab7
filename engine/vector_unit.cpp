/*
 * Combines a cached processor check for AVX2 with a caller-set switch; both must hold.
 */
#include "engine/vector_unit.hpp"

namespace morvane {
namespace {

bool detectAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    // Fills the data __builtin_cpu_supports reads, even before static constructors have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool allowedByCaller = true;

}  // namespace

bool vectorUnitPresent() {
    static const bool present = detectAvx2();
    return present;
}

void allowVectorUnit(bool allowed) {
    allowedByCaller = allowed;
}

bool vectorUnitInUse() {
    return allowedByCaller && vectorUnitPresent();
}

}  // namespace morvane
