#include "cli/secret_arguments.hpp"

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "cli/openssl_spellings.hpp"
#include "os/program_start.hpp"
#include "secret/secret.hpp"

namespace morvane::cli {
namespace {

// The options that carry key text, with openssl enc's spellings of them, which the command line
// still holds when this reads it.
std::vector<std::string_view> secretOptions() {
    std::vector<std::string_view> options{"-k", "--key", "-v", "--iv"};
    for (const std::string_view option : {"--key", "--iv"}) {
        const std::vector<std::string_view> spellings = opensslSpellingsOf(option);
        options.insert(options.end(), spellings.begin(), spellings.end());
    }
    return options;
}
constexpr std::array<std::string_view, 2> KeyCommands{"weak-key", "set-parity"};

// Key text is 16 digits; a run this long in a message is hidden whatever it stands for.
constexpr std::size_t KeyTextDigits = 16;

// A stray argument of this many hexadecimal digits or more, letters among them, is taken for
// key text; a plain number ("--buffer-size 99999999999") is shown as typed.
constexpr std::size_t KeyLikeLength = 8;

bool looksLikeKeyText(std::string_view argument) {
    return argument.size() >= KeyLikeLength &&
           argument.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos &&
           argument.find_first_not_of("0123456789") != std::string_view::npos;
}

bool isHexDigit(char letter) {
    return std::isxdigit(static_cast<unsigned char>(letter)) != 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The secrets of the SecretArguments that lives now, for readKeyText to find.
const SecretArguments* current = nullptr;
const std::vector<SecretText>* currentSecrets = nullptr;
const std::vector<std::string>* currentPlaceholders = nullptr;

// A secret argument, and whether it was given as one (an option's key or vector, a key
// command's HEX) rather than merely looking like key text.
struct Found {
    std::string_view text;
    bool given = false;
};

std::vector<Found> foundSecrets(int argumentCount, char** arguments) {
    const std::vector<std::string_view> options = secretOptions();
    std::vector<Found> secrets;
    bool keyCommand = false;
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        for (const std::string_view command : KeyCommands) {
            keyCommand = keyCommand || argument == command;
        }
        bool matched = false;
        for (const std::string_view option : options) {
            if (argument == option && index + 1 < argumentCount) {
                secrets.push_back({arguments[++index], true});
                matched = true;
                break;
            }
            // --key=HEX, and openssl 3's -K=HEX and -iv=HEX: the text after the sign.
            if (startsWith(argument, std::string(option) + "=")) {
                secrets.push_back({argument.substr(option.size() + 1), true});
                matched = true;
                break;
            }
            if (!startsWith(option, "--") && startsWith(argument, option) &&
                argument.size() > option.size()) {
                secrets.push_back({argument.substr(option.size()), true});
                matched = true;
                break;
            }
        }
        // The key file's name is no key.
        const bool fileName = std::string_view(arguments[index - 1]) == "--key-file";
        const bool keyArgument = keyCommand && !startsWith(argument, "-") && !fileName &&
                                 argument != "weak-key" && argument != "set-parity";
        if (!matched && keyArgument) {
            secrets.push_back({argument, true});
        } else if (!matched && looksLikeKeyText(argument)) {
            secrets.push_back({argument, false});
        }
    }
    return secrets;
}

}  // namespace

SecretArguments::SecretArguments(int argumentCount, char** arguments) {
    try {
        take(argumentCount, arguments);
    } catch (...) {
        // Out of memory half-way: the arguments hold no key text all the same.
        blankSecretArguments(argumentCount, arguments);
        throw;
    }
    current = this;
    currentSecrets = &secrets_;
    currentPlaceholders = &placeholders_;
}

void SecretArguments::take(int argumentCount, char** arguments) {
    const std::vector<Found> found = foundSecrets(argumentCount, arguments);
    for (int index = 0; index < argumentCount; ++index) {
        words_.emplace_back();
        const char* const begin = arguments[index];
        const std::size_t length = std::strlen(begin);
        std::size_t copied = 0;
        // The secrets lie in the arguments in order, none across two of them.
        for (const auto& [secret, given] : found) {
            if (secret.data() < begin || secret.data() > begin + length) {
                continue;
            }
            if (!given) {
                // Only like key text (a stray argument, a name): the parser sees it as typed,
                // and messages hide it.
                shownLikeKeys_.emplace_back(secret);
                continue;
            }
            const auto offset = static_cast<std::size_t>(secret.data() - begin);
            words_.back().append(begin + copied, offset - copied);
            secrets_.emplace_back(secret);
            placeholders_.push_back("<secret " + std::to_string(secrets_.size()) + ">");
            words_.back() += placeholders_.back();
            copied = offset + secret.size();
        }
        words_.back().append(begin + copied, length - copied);
    }
    blankSecretArguments(argumentCount, arguments);
    for (std::string& word : words_) {
        pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
}

SecretArguments::~SecretArguments() {
    if (current == this) {
        current = nullptr;
        currentSecrets = nullptr;
        currentPlaceholders = nullptr;
    }
}

std::string SecretArguments::hidden(std::string message) const {
    std::vector<std::string_view> shown(placeholders_.begin(), placeholders_.end());
    for (const auto* held : {&secrets_, &shownLikeKeys_}) {
        for (const SecretText& secret : *held) {
            shown.push_back(secret.view());
        }
    }
    return hideSecrets(std::move(message), shown);
}

const SecretText* SecretArguments::secretFor(std::string_view placeholder) {
    if (currentPlaceholders == nullptr) {
        return nullptr;
    }
    for (std::size_t index = 0; index < currentPlaceholders->size(); ++index) {
        if ((*currentPlaceholders)[index] == placeholder) {
            return &(*currentSecrets)[index];
        }
    }
    return nullptr;
}

std::vector<std::string_view> secretArguments(int argumentCount, char** arguments) {
    std::vector<std::string_view> secrets;
    for (const Found& found : foundSecrets(argumentCount, arguments)) {
        secrets.push_back(found.text);
    }
    return secrets;
}

std::string hideKeyLikeText(std::string message) {
    constexpr std::string_view Hidden = "<hidden>";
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
            message.replace(place, end - place, Hidden);
            end = place + Hidden.size();
        }
        place = end;
    }
    return message;
}

void blankSecretArguments(int argumentCount, char** arguments) {
    const std::vector<std::string_view> secrets = secretArguments(argumentCount, arguments);
    // The copies the system keeps of the command line go first, while the texts are there.
    os::forgetCommandLineTexts(secrets);
    for (const std::string_view secret : secrets) {
        // The views point into the arguments themselves, which the caller lets us write.
        wipeSecret(const_cast<char*>(secret.data()), secret.size());
    }
}

std::string hideSecrets(std::string message, const std::vector<std::string_view>& secrets) {
    constexpr std::string_view Hidden = "<hidden>";
    for (const std::string_view secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (auto place = message.find(secret); place != std::string::npos;
             place = message.find(secret, place + Hidden.size())) {
            message.replace(place, secret.size(), Hidden);
        }
    }
    return message;
}

}  // namespace morvane::cli
