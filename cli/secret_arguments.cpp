#include "cli/secret_arguments.hpp"

#include <array>
#include <cctype>
#include <string_view>

#include "platform/secure_zero.hpp"

namespace morvane::cli {
namespace {

// With openssl enc's spellings of the same two, which the command line may still hold.
constexpr std::array<std::string_view, 6> SecretOptions{"-k", "--key", "-v", "--iv", "-K", "-iv"};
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

}  // namespace

std::vector<std::string_view> secretArguments(int argumentCount, char** arguments) {
    std::vector<std::string_view> secrets;
    bool keyCommand = false;
    for (int index = 1; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        for (const std::string_view command : KeyCommands) {
            keyCommand = keyCommand || argument == command;
        }
        bool matched = false;
        for (const std::string_view option : SecretOptions) {
            if (argument == option && index + 1 < argumentCount) {
                secrets.emplace_back(arguments[++index]);
                matched = true;
                break;
            }
            const bool longOption = startsWith(option, "--");
            if (longOption && startsWith(argument, std::string(option) + "=")) {
                secrets.emplace_back(argument.substr(option.size() + 1));
                matched = true;
                break;
            }
            if (!longOption && startsWith(argument, option) && argument.size() > option.size()) {
                secrets.emplace_back(argument.substr(option.size()));
                matched = true;
                break;
            }
        }
        const bool keyArgument = keyCommand && !startsWith(argument, "-") &&
                                 argument != "weak-key" && argument != "set-parity";
        if (!matched && (keyArgument || looksLikeKeyText(argument))) {
            secrets.emplace_back(argument);
        }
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
    for (const std::string_view secret : secretArguments(argumentCount, arguments)) {
        // The views point into the arguments themselves, which the caller lets us write.
        SecureZeroMemory(const_cast<char*>(secret.data()), secret.size());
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
