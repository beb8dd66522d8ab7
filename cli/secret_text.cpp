/*
 * Keeps a text in a zero-filled buffer with its length beside it, at least one byte longer than
 * the text so that a zero follows it. Moving leaves the source with no bytes and length 0.
 */
#include "cli/secret_text.hpp"

#include <algorithm>
#include <utility>

namespace morvane::cli {

SecretText::SecretText(std::string_view text, std::size_t room)
    : bytes_(std::vector<char>(std::max(text.size() + 1, room), '\0')), size_(text.size()) {
    std::copy(text.begin(), text.end(), bytes_.value().begin());
}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::move(other.bytes_.value())), size_(std::exchange(other.size_, 0)) {
    other.bytes_.value().clear();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    // Without this test, moving an object onto itself would end with clear() dropping its own
    // bytes.
    if (this != &other) {
        // The storage wipes what it held before it takes the other's.
        bytes_ = std::move(other.bytes_.value());
        size_ = std::exchange(other.size_, 0);
        other.bytes_.value().clear();
    }
    return *this;
}

}  // namespace morvane::cli
