#include "cli/parse_errors.hpp"

#include <string_view>

namespace morvane::cli {
namespace {

// The parser's messages start with the option's name and a colon.
std::string optionNamedIn(std::string_view message) {
    const auto colon = message.find(':');
    return std::string(message.substr(0, colon == std::string_view::npos ? 0 : colon));
}

std::string excludesInWords(std::string_view message) {
    constexpr std::string_view Excludes = " excludes ";
    const auto place = message.find(Excludes);
    if (place == std::string_view::npos) {
        return std::string(message);
    }
    return "give " + std::string(message.substr(0, place)) + " or " +
           std::string(message.substr(place + Excludes.size())) + ", not both";
}

std::string mismatchInWords(std::string_view message) {
    const std::string option = optionNamedIn(message);
    if (option.empty()) {
        return "an option has the wrong number of values";
    }
    if (message.find("missing") != std::string_view::npos ||
        message.find("received 0") != std::string_view::npos) {
        return option + " needs a value";
    }
    return option + " is given more than once; give it once";
}

}  // namespace

std::string inToolWords(const CLI::ParseError& error) {
    const std::string_view message = error.what();
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        return excludesInWords(message);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return mismatchInWords(message);
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        const std::string option = optionNamedIn(message);
        return option.empty() ? "an option takes no value" : option + " takes no value";
    }
    return "cannot read the command line: " + std::string(message);
}

std::string unexpectedArgument(const std::string& argument) {
    if (argument.size() > 1 && argument.front() == '-') {
        return "unknown option '" + argument + "'";
    }
    return "unexpected argument '" + argument + "'";
}

}  // namespace morvane::cli
