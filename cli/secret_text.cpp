#include "cli/secret_text.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace morvane::cli {

SecretText::SecretText(std::string_view text, std::size_t room)
    : bytes_(std::max(text.size() + 1, room), '\0'), size_(text.size()) {
    std::copy(text.begin(), text.end(), bytes_.begin());
}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {
    other.bytes_.clear();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        other.bytes_.clear();
    }
    return *this;
}

void SecretText::wipe() noexcept {
    // Nothing reads the bytes again: a plain fill would be a dead store the compiler may drop.
    if (!bytes_.empty()) {
        explicit_bzero(bytes_.data(), bytes_.size());
    }
}

}  // namespace morvane::cli
