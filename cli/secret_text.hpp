// Key and vector text, and anything that may hold it: zero-terminated bytes the tool owns alone,
// in the host's wiped storage, so that they are overwritten when they go. Moving one hands over
// its storage; nothing is ever copied.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/secure_zero.hpp"

namespace morvane::cli {

class SecretText {
  public:
    SecretText() = default;
    // A copy of `text` followed by zeros, with room for at least `room` bytes in all.
    explicit SecretText(std::string_view text, std::size_t room = 0);
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() = default;

    // The text as given, without the zeros after it.
    std::string_view view() const { return {c_str(), size_}; }
    const char* c_str() const { return bytes().empty() ? "" : bytes().data(); }
    // Storage that the library may write into, `room()` bytes.
    char* data() { return bytes_.value().data(); }
    std::size_t room() const { return bytes().size(); }

  private:
    const std::vector<char>& bytes() const { return bytes_.value(); }

    standin::WipedStorage<std::vector<char>> bytes_;
    std::size_t size_ = 0;
};

}  // namespace morvane::cli
