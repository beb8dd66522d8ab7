#include "libmorvane/handles.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

namespace morvane::api {
namespace {

// A token: the kind in the low 2 bits, then the entry's index, then its generation.
constexpr unsigned KindBits = 2;
constexpr unsigned TokenBits = sizeof(std::uintptr_t) * CHAR_BIT;
// 30 bits of index (64-bit) or 20 (32-bit), the rest generation.
constexpr unsigned IndexBits = TokenBits == 64 ? 30 : 20;
constexpr unsigned GenerationBits = TokenBits - KindBits - IndexBits;
constexpr std::uintptr_t KindMask = (std::uintptr_t{1} << KindBits) - 1;
constexpr std::uintptr_t IndexMask = (std::uintptr_t{1} << IndexBits) - 1;
constexpr std::uintptr_t GenerationMask = (std::uintptr_t{1} << GenerationBits) - 1;

// Page p holds FirstPage << p entries, so the pages double and a few dozen cover every index.
constexpr std::size_t FirstPage = 256;
constexpr std::size_t PageCount = IndexBits + 1;
// A freed entry waits until this many others are free before it is used again.
constexpr std::size_t ReuseAfter = 1024;

struct Entry {
    std::atomic<std::uintptr_t> token{0};  // of the live object, 0 while free
    std::atomic<void*> object{nullptr};
    std::uintptr_t nextGeneration = 1;  // changed under the table's lock only
};

struct Place {
    std::size_t page;
    std::size_t offset;
};

Place placeOf(std::size_t index) {
    const std::size_t scaled = index / FirstPage + 1;
    const auto page = static_cast<std::size_t>(std::bit_width(scaled) - 1);
    return {page, index - FirstPage * ((std::size_t{1} << page) - 1)};
}

class Table {
  public:
    std::uintptr_t add(HandleKind kind, void* object) {
        const std::lock_guard<std::mutex> hold(lock_);
        std::size_t index = 0;
        if (free_.size() > ReuseAfter) {
            index = free_.front();
            free_.pop_front();
        } else {
            if (next_ > IndexMask) {
                throw std::bad_alloc();
            }
            index = next_;
            const Place place = placeOf(index);
            if (pages_[place.page].load(std::memory_order_relaxed) == nullptr) {
                pages_[place.page].store(new Entry[FirstPage << place.page],
                                         std::memory_order_release);
            }
            ++next_;
        }
        Entry& entry = entryAt(placeOf(index));
        const std::uintptr_t generation = entry.nextGeneration;
        const std::uintptr_t token = (generation << (KindBits + IndexBits)) |
                                     (std::uintptr_t{index} << KindBits) |
                                     static_cast<std::uintptr_t>(kind);
        entry.object.store(object, std::memory_order_relaxed);
        entry.token.store(token, std::memory_order_release);
        return token;
    }

    void* find(std::uintptr_t token, HandleKind kind) const {
        const Entry* entry = entryOf(token, kind);
        return entry == nullptr ? nullptr : entry->object.load(std::memory_order_relaxed);
    }

    void* remove(std::uintptr_t token, HandleKind kind) {
        const std::lock_guard<std::mutex> hold(lock_);
        Entry* entry = const_cast<Entry*>(entryOf(token, kind));
        if (entry == nullptr) {
            return nullptr;
        }
        void* object = entry->object.load(std::memory_order_relaxed);
        entry->token.store(0, std::memory_order_release);
        entry->object.store(nullptr, std::memory_order_relaxed);
        // Never 0, so that no token of a free entry has a generation to match.
        entry->nextGeneration = (entry->nextGeneration & GenerationMask) + 1;
        if (entry->nextGeneration > GenerationMask) {
            entry->nextGeneration = 1;
        }
        free_.push_back((token >> KindBits) & IndexMask);
        return object;
    }

  private:
    Entry& entryAt(Place place) const {
        return pages_[place.page].load(std::memory_order_acquire)[place.offset];
    }

    const Entry* entryOf(std::uintptr_t token, HandleKind kind) const {
        if (token == 0 || (token & KindMask) != static_cast<std::uintptr_t>(kind)) {
            return nullptr;
        }
        const Place place = placeOf((token >> KindBits) & IndexMask);
        const Entry* page = pages_[place.page].load(std::memory_order_acquire);
        if (page == nullptr) {
            return nullptr;
        }
        const Entry& entry = page[place.offset];
        return entry.token.load(std::memory_order_acquire) == token ? &entry : nullptr;
    }

    mutable std::mutex lock_;
    std::array<std::atomic<Entry*>, PageCount> pages_{};
    std::size_t next_ = 0;
    std::deque<std::size_t> free_;
};

// Made once and never destroyed: a token used while the process ends still finds a table.
Table& table() {
    static Table* const live = new Table;
    return *live;
}

}  // namespace

std::uintptr_t addHandle(HandleKind kind, void* object) {
    return table().add(kind, object);
}

void* findHandle(std::uintptr_t token, HandleKind kind) {
    return table().find(token, kind);
}

void* removeHandle(std::uintptr_t token, HandleKind kind) {
    return table().remove(token, kind);
}

}  // namespace morvane::api
