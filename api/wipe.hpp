// Memory that held key text, wiped before it is given back, in a way the compiler may not drop
// as a dead store.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace morvane::api {

inline void wipe(void* memory, std::size_t bytes) {
    volatile auto* target = static_cast<volatile unsigned char*>(memory);
    for (std::size_t index = 0; index < bytes; ++index) {
        target[index] = 0;
    }
}

// Wipes the stack below the caller's frame, where the calls it made may have left copies of key
// text in their locals: the control's key functions keep no copy of their own, but the frames
// they ran in are not cleared when they return.
[[gnu::noinline]] inline void wipeStackBelow() {
    constexpr std::size_t Depth = std::size_t{128} << 10;
    unsigned char frames[Depth];
    wipe(frames, Depth);
}

// A string that holds key text for the length of one call and wipes it when it goes.
class SecretString {
  public:
    explicit SecretString(std::string&& text) : text_(std::move(text)) {}
    ~SecretString() { wipe(text_.data(), text_.capacity()); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;

    std::string& text() { return text_; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

}  // namespace morvane::api
