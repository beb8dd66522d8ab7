/*
 * Replaces secrets in message text in two ways: by shape, as long runs of hexadecimal digits, and
 * by value, from a list of known secrets.
 */
#include "cli/hidden_text.hpp"

#include <cctype>

namespace morvane::cli {
namespace {

// Key text is 16 digits; a run this long in a message is hidden whatever it stands for.
constexpr std::size_t KeyTextDigits = 16;

bool isHexDigit(char letter) {
    // The cast is needed because isxdigit is undefined for negative char values.
    return std::isxdigit(static_cast<unsigned char>(letter)) != 0;
}

}  // namespace

std::string hideKeyLikeText(std::string message) {
    std::size_t place = 0;
    while (place < message.size()) {
        if (!isHexDigit(message[place])) {
            ++place;
            continue;
        }
        std::size_t end = place;
        while (end < message.size() && isHexDigit(message[end])) {
            ++end;
        }
        if (end - place >= KeyTextDigits) {
            message.replace(place, end - place, HiddenWord);
            // The replacement changes the length, so the scan resumes behind it: 16 digits shrink
            // to 8 characters.
            end = place + HiddenWord.size();
        }
        place = end;
    }
    return message;
}

std::string hideSecrets(std::string message, const std::vector<std::string_view>& secrets) {
    for (const std::string_view secret : secrets) {
        // An empty secret would match at every position.
        if (secret.empty()) {
            continue;
        }
        // Searching on behind the replacement keeps a secret such as "hidden" from matching inside
        // it forever.
        for (auto place = message.find(secret); place != std::string::npos;
             place = message.find(secret, place + HiddenWord.size())) {
            message.replace(place, secret.size(), HiddenWord);
        }
    }
    return message;
}

}  // namespace morvane::cli
