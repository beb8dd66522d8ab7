// Names as Windows compares them (class, resource, property, event and file names, help
// keywords): the same letters in either case, ASCII only, like lstrcmpi on these names.
#pragma once

#include <string_view>

namespace standin {

constexpr char foldedCase(char letter) noexcept {
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

constexpr bool sameIgnoringCase(std::string_view left, std::string_view right) noexcept {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (foldedCase(left[index]) != foldedCase(right[index])) {
            return false;
        }
    }
    return true;
}

static_assert(sameIgnoringCase("ThunderForm", "THUNDERform"));
static_assert(!sameIgnoringCase("Key", "Keys") && !sameIgnoringCase("[", "{"));

}  // namespace standin
