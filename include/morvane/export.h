/* How the library marks the names it exports. Only the module definition's names carry it; every
 * other symbol stays hidden. A Windows build defines MORVANE_BUILDING_LIBRARY while it builds the
 * library, so that the same mark exports there and imports in a program. */
#ifndef MORVANE_EXPORT_H
#define MORVANE_EXPORT_H

#if defined(_WIN32)
#if defined(MORVANE_BUILDING_LIBRARY)
#define MORVANE_EXPORT __declspec(dllexport)
#else
#define MORVANE_EXPORT __declspec(dllimport)
#endif
#else
#define MORVANE_EXPORT __attribute__((visibility("default")))
#endif

/* The exports never let a C++ exception out. */
#ifdef __cplusplus
#define MORVANE_NOEXCEPT noexcept
#else
#define MORVANE_NOEXCEPT
#endif

#endif
