/*
 * Probes the processor for its vector level, bextr and gather support, and holds the answers to
 * the caller's cap. Each public query probes once and keeps the result, while the cap is read on
 * every call, so a later change still takes effect.
 */
#include "engine/vector_unit.hpp"

namespace morvane {
namespace {

VectorLevel detectLevel() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") != 0) {
        return VectorLevel::Avx512;
    }
    if (__builtin_cpu_supports("avx2") != 0) {
        return VectorLevel::Avx2;
    }
#endif
    // The lowest answer a probe gives; Portable is reached only through the cap.
    return VectorLevel::PortableSliced;
}

bool detectFieldExtract() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") != 0;
#else
    return false;
#endif
}

bool detectGather() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("gfni") != 0 && __builtin_cpu_supports("ssse3") != 0;
#else
    return false;
#endif
}

// Starts at the top level, so it limits nothing until allowVectorUnit lowers it.
VectorLevel allowedByCaller = VectorLevel::Avx512;

}  // namespace

VectorLevel vectorLevelPresent() {
    static const VectorLevel present = detectLevel();
    return present;
}

void allowVectorUnit(VectorLevel highest) {
    allowedByCaller = highest;
}

VectorLevel vectorLevelInUse() {
    const VectorLevel present = vectorLevelPresent();
    // Relies on the enumerators' order: a cap of Avx512 on an Avx2 processor gives Avx2.
    return allowedByCaller < present ? allowedByCaller : present;
}

bool fieldExtractInUse() {
    static const bool present = detectFieldExtract();
    return present && vectorLevelInUse() >= VectorLevel::Avx2;
}

bool gatherInUse() {
    static const bool present = detectGather();
    return present && fieldExtractInUse() && vectorLevelInUse() >= VectorLevel::Avx512;
}

const char* vectorLevelName(VectorLevel level) {
    switch (level) {
        case VectorLevel::Portable:
            return "Portable";
        case VectorLevel::PortableSliced:
            return "PortableSliced";
        case VectorLevel::Avx2:
            return "Avx2";
        default:
            return "Avx512";
    }
}

}  // namespace morvane
