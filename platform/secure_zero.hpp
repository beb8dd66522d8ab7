// SecureZeroMemory, as Windows names it: overwrites memory with zeros in a way the compiler may
// not drop as a dead store, for memory that held a secret. WipedStorage keeps a string or byte
// vector that way: its bytes are wiped before the storage is let go or replaced.
#pragma once

#include <cstddef>
#include <utility>

inline void SecureZeroMemory(void* destination, std::size_t length) {
    volatile auto* target = static_cast<volatile unsigned char*>(destination);
    for (std::size_t index = 0; index < length; ++index) {
        target[index] = 0;
    }
}

namespace standin {

// A contiguous container (std::string, std::vector) whose bytes are wiped when it goes and
// before a new value replaces them.
template <typename Container>
class WipedStorage {
  public:
    WipedStorage() = default;
    explicit WipedStorage(Container value) : value_(std::move(value)) {}
    WipedStorage(const WipedStorage&) = delete;
    WipedStorage& operator=(const WipedStorage&) = delete;
    WipedStorage& operator=(Container value) {
        wipe();
        value_ = std::move(value);
        return *this;
    }
    ~WipedStorage() { wipe(); }

    Container& value() { return value_; }
    const Container& value() const { return value_; }

  private:
    void wipe() {
        if (!value_.empty()) {
            SecureZeroMemory(value_.data(), value_.size() * sizeof(value_[0]));
        }
    }

    Container value_{};
};

}  // namespace standin
