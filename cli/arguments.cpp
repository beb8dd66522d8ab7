#include "cli/arguments.hpp"

#include <string_view>

#include "cli/openssl_spellings.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

constexpr std::string_view CipherPrefix = "-des-";

[[noreturn]] void refuse(std::string_view option, std::string_view advice) {
    throw ToolError(ExitUsage,
                    std::string(option) + " is an openssl enc option; " + std::string(advice));
}

// openssl enc's -des-MODE names the cipher; here the mode and width are options of their own.
[[noreturn]] void refuseCipherName(std::string_view option) {
    constexpr std::size_t ModeLength = 3;
    const std::string_view rest = option.substr(CipherPrefix.size());
    const std::string_view mode = rest.substr(0, ModeLength);
    if (mode != "ecb" && mode != "cbc" && mode != "cfb" && mode != "ofb") {
        refuse(option, "morvane gives single DES in ecb, cbc, cfb and ofb (-m MODE)");
    }
    std::string advice = "give -m " + std::string(mode);
    if (rest.size() > ModeLength) {
        advice += " -b " + std::string(rest.substr(ModeLength));
    }
    refuse(option, advice);
}

// openssl 3 takes -opt=value for its single-dash options; those it shares with morvane are
// taken so too. Any other single-dash word with "=" would reach the parser as a short option
// and a value ("-out=x" as -o "ut=x"): it is refused, naming the option but not the value,
// which may be key text.
std::string spelledWithValue(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const std::string_view option = argument.substr(0, equals);
    for (const Spelling& spelling : OpensslSpellings) {
        if (option == spelling.openssl && spelling.takesValue) {
            return std::string(spelling.morvane) + std::string(argument.substr(equals));
        }
    }
    throw ToolError(ExitUsage, "'" + std::string(option) +
                                   "=' is no option: give a single-dash option its value "
                                   "after a space, or a long option as --NAME=VALUE");
}

std::string spelledOut(std::string_view argument) {
    if (argument.size() > 1 && argument[0] == '-' && argument[1] != '-' &&
        argument.find('=') != std::string_view::npos) {
        return spelledWithValue(argument);
    }
    for (const Spelling& spelling : OpensslSpellings) {
        if (argument != spelling.openssl) {
            continue;
        }
        if (spelling.morvane.empty()) {
            refuse(argument, spelling.advice);
        }
        return std::string(spelling.morvane);
    }
    if (argument.starts_with(CipherPrefix)) {
        refuseCipherName(argument);
    }
    return std::string(argument);
}

}  // namespace

std::vector<std::string> normalisedArguments(int argumentCount, char** arguments) {
    std::vector<std::string> words;
    int first = 1;
    const bool helpWord = argumentCount > 1 && std::string_view(arguments[1]) == "help";
    if (helpWord) {
        first = 2;
    }
    bool optionsEnded = false;
    for (int index = first; index < argumentCount; ++index) {
        const std::string_view argument = arguments[index];
        optionsEnded = optionsEnded || argument == "--";
        words.push_back(optionsEnded ? std::string(argument) : spelledOut(argument));
    }
    if (helpWord) {
        words.emplace_back("--help");
    }
    return words;
}

}  // namespace morvane::cli
