// The tokens that stand for open ciphers and streams. A token names an entry of one table of
// live objects and carries the entry's generation, which closing moves on: a closed token, one
// never handed out, or one of the other kind finds nothing, and finding reads only the table,
// never the object's memory. The table's pages are never given back, and a freed entry is used
// again only after many others, so a closed token stays refused for a long time.
#pragma once

#include <cstdint>

namespace morvane::api {

enum class HandleKind : std::uintptr_t { Cipher = 1, Stream = 2 };

// Adds a live object and gives its token, never 0. Throws std::bad_alloc.
std::uintptr_t addHandle(HandleKind kind, void* object);
// The object of a live token of that kind, or null. Lock-free: other threads may add and remove
// their own objects meanwhile.
void* findHandle(std::uintptr_t token, HandleKind kind);
// Takes the object out of the table and gives it, or null when the token names none: a second
// close finds nothing.
void* removeHandle(std::uintptr_t token, HandleKind kind);

template <typename Object>
Object* find(const void* token, HandleKind kind) {
    return static_cast<Object*>(findHandle(reinterpret_cast<std::uintptr_t>(token), kind));
}

}  // namespace morvane::api
