// Secret bytes, one way everywhere: wipeSecret overwrites memory that held a key, a vector, key
// text or plaintext in a way the compiler may not drop as a dead store, and Secret<Value> holds
// such a value and wipes every byte it owns when it goes or is replaced. Headers only and below
// every other part, so that the library, the stand-in, the C interface and the tool all use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace morvane {

// memset for speed (the engine wipes kilobytes of scratch per transform); the empty asm
// statement tells the compiler the memory is read afterwards, so the fill is never dropped.
inline void wipeSecret(void* memory, std::size_t bytes) noexcept {
    if (bytes != 0) {
        std::memset(memory, 0, bytes);
    }
    asm volatile("" : : "r"(memory) : "memory");
}

// What a program may do with whole pages that hold secrets: lock them in memory and keep them
// out of core dumps (the tool installs the system's calls and page size at start, before the
// first secret is held); nothing by default. This part lies below the one that asks the system,
// so the page size comes with the calls; with no guard, no page is locked and none is needed.
struct SecretPageGuard {
    void (*guard)(void* pages, std::size_t bytes) noexcept = nullptr;
    void (*release)(void* pages, std::size_t bytes) noexcept = nullptr;
    // A power of two.
    std::size_t pageBytes = alignof(std::max_align_t);
};

inline SecretPageGuard& secretPageGuard() noexcept {
    static SecretPageGuard installed;
    return installed;
}

// Storage in whole pages of its own, guarded while they hold a secret and wiped before they go
// back: a page shared with other data could be neither locked nor left out of a core alone.
template <typename Element>
struct SecretAllocator {
    using value_type = Element;

    SecretAllocator() = default;
    template <typename Other>
    SecretAllocator(const SecretAllocator<Other>&) noexcept {}

    static std::size_t pageBytes(std::size_t count) noexcept {
        const std::size_t page = secretPageGuard().pageBytes;
        return (count * sizeof(Element) + page - 1) / page * page;
    }
    Element* allocate(std::size_t count) {
        const std::size_t bytes = pageBytes(count);
        void* pages = ::operator new (bytes, std::align_val_t{secretPageGuard().pageBytes});
        if (const auto guard = secretPageGuard().guard) {
            guard(pages, bytes);
        }
        return static_cast<Element*>(pages);
    }
    void deallocate(Element* pages, std::size_t count) noexcept {
        const std::size_t bytes = pageBytes(count);
        wipeSecret(pages, bytes);
        if (const auto release = secretPageGuard().release) {
            release(pages, bytes);
        }
        ::operator delete (pages, std::align_val_t{secretPageGuard().pageBytes});
    }
    template <typename Other>
    bool operator==(const SecretAllocator<Other>&) const noexcept {
        return true;
    }
};

// Every byte a value owns, overwritten: its own bytes for a plain value, and the whole storage
// of a string or vector, past its size too, where a shorter value may have left a longer one.
template <typename Value>
requires std::is_trivially_copyable_v<Value>
void wipeHeld(Value& value) noexcept {
    wipeSecret(&value, sizeof value);
}
template <typename Char, typename Traits, typename Allocator>
void wipeHeld(std::basic_string<Char, Traits, Allocator>& text) noexcept {
    wipeSecret(text.data(), text.capacity() * sizeof(Char));
}
template <typename Element, typename Allocator>
void wipeHeld(std::vector<Element, Allocator>& elements) noexcept {
    static_assert(std::is_trivially_copyable_v<Element>);
    wipeSecret(elements.data(), elements.capacity() * sizeof(Element));
}
template <typename Value>
void wipeHeld(std::optional<Value>& value) noexcept {
    if (value) {
        wipeHeld(*value);
    }
}
template <typename... Values>
void wipeHeld(std::variant<Values...>& value) noexcept {
    // The alternative it holds, reached without std::visit, which may throw.
    [&value]<std::size_t... Index>(std::index_sequence<Index...>) {
        ((value.index() == Index ? wipeHeld(*std::get_if<Index>(&value)) : void()), ...);
    }
    (std::index_sequence_for<Values...>{});
}

template <typename Value>
concept SecretTextBytes = std::is_same_v<typename Value::value_type, char> &&
    std::is_same_v<Value, std::vector<char, typename Value::allocator_type>>;

// A value that holds a secret: key bytes, subkeys and key masks, key text, scratch. It is never
// copied; moving one hands over its storage and leaves the source empty. Text is kept as
// zero-terminated bytes in a vector of chars, which the library may also write into.
template <typename Value>
class Secret {
  public:
    Secret() = default;
    explicit Secret(Value held) requires(!SecretTextBytes<Value>) : value(std::move(held)) {}
    template <typename... Arguments>
    requires(!SecretTextBytes<Value>) explicit Secret(std::in_place_t, Arguments&&... arguments)
        : value(std::forward<Arguments>(arguments)...) {}
    // Text: a copy of `text` followed by zeros, with room for at least `room` bytes in all.
    explicit Secret(std::string_view text, std::size_t room = 0) requires SecretTextBytes<Value>
        : value(std::max(text.size() + 1, room), '\0') {
        size_ = std::min(text.size(), value.size() - 1);
        std::copy_n(text.data(), size_, value.data());
    }
    Secret(Secret&& other) noexcept : value(std::move(other.value)) {
        size_ = std::exchange(other.size_, 0);
        other.forget();
    }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipeHeld(value);
            value = std::move(other.value);
            size_ = std::exchange(other.size_, 0);
            other.forget();
        }
        return *this;
    }
    // The old value is wiped before the new one takes its place. Text given this way is all of
    // the value but its last byte, the zero after it.
    Secret& operator=(Value held) {
        wipeHeld(value);
        value = std::move(held);
        if constexpr (SecretTextBytes<Value>) {
            size_ = value.empty() ? 0 : value.size() - 1;
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipeHeld(value); }

    // The text as given, without the zeros after it.
    std::string_view view() const requires SecretTextBytes<Value> { return {c_str(), size_}; }
    const char* c_str() const requires SecretTextBytes<Value> {
        return value.empty() ? "" : value.data();
    }
    // Storage that the library may write into, `room()` bytes.
    char* data() requires SecretTextBytes<Value> { return value.data(); }
    std::size_t room() const requires SecretTextBytes<Value> { return value.size(); }

    Value value{};

  private:
    void forget() noexcept {
        if constexpr (std::is_trivially_copyable_v<Value>) {
            wipeHeld(value);
        } else if constexpr (requires { value.clear(); }) {
            value.clear();
        }
    }

    // The length of the text; unused for other values.
    std::size_t size_ = 0;
};

// Key and vector text as the tool and the C interface hold it: in pages of its own.
using SecretText = Secret<std::vector<char, SecretAllocator<char>>>;

}  // namespace morvane
