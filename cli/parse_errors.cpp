/*
 * Rewords the argument parser's exceptions and leftover arguments as short messages for the user.
 * inToolWords() picks a wording by the exception's type, and the helpers cut the option names out
 * of the parser's message text, so they depend on how the library phrases it. unknownCommand()
 * adds a suggestion from nearestName(), which ranks the known names by edit distance.
 */
#include "cli/parse_errors.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace morvane::cli {
namespace {

// The parser's messages start with the option's name and a colon.
std::string optionNamedIn(std::string_view message) {
    // Without a colon the length is 0 and the result is empty, which callers take as "no option
    // named" and answer with "an option".
    const auto colon = message.find(':');
    return std::string(message.substr(0, colon == std::string_view::npos ? 0 : colon));
}

// "--key excludes --key-file" becomes "give --key or --key-file, not both"; a message without that
// word is returned unchanged.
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
    // Only the message text tells a missing value from a surplus one, so whatever matches neither
    // phrase is reported as a repeated option.
    if (message.find("missing") != std::string_view::npos ||
        message.find("received 0") != std::string_view::npos) {
        return option + " needs a value";
    }
    return option + " is given more than once; give it once";
}

// Edits that turn one word into the other, a swap of neighbours counting as one edit.
std::size_t editDistance(std::string_view from, std::string_view to) {
    // The extra row and column stand for empty prefixes: at(row, column) is the cost of turning
    // the first `row` letters of `from` into the first `column` letters of `to`.
    const std::size_t columns = to.size() + 1;
    std::vector<std::size_t> cost((from.size() + 1) * columns);
    const auto at = [&](std::size_t row, std::size_t column) -> std::size_t& {
        return cost[row * columns + column];
    };
    // Getting to an empty word costs one removal per letter; the next loop does the same for
    // additions.
    for (std::size_t row = 0; row <= from.size(); ++row) {
        at(row, 0) = row;
    }
    for (std::size_t column = 0; column <= to.size(); ++column) {
        at(0, column) = column;
    }
    for (std::size_t row = 1; row <= from.size(); ++row) {
        for (std::size_t column = 1; column <= to.size(); ++column) {
            const bool same = std::tolower(static_cast<unsigned char>(from[row - 1])) ==
                              std::tolower(static_cast<unsigned char>(to[column - 1]));
            // The cheapest of removing a letter, adding one, or replacing one, which is free when
            // the two differ at most in case.
            std::size_t best = std::min({at(row - 1, column) + 1, at(row, column - 1) + 1,
                                         at(row - 1, column - 1) + (same ? 0 : 1)});
            // The last two letters are swapped, so step back two in both words and pay one edit:
            // "encrpyt" to "encrypt" costs 1, not 2. The bounds on row and column keep the indexes
            // from going below zero.
            if (row > 1 && column > 1 && from[row - 1] == to[column - 2] &&
                from[row - 2] == to[column - 1]) {
                best = std::min(best, at(row - 2, column - 2) + 1);
            }
            at(row, column) = best;
        }
    }
    return at(from.size(), to.size());
}

}  // namespace

std::string nearestName(std::string_view typed, const std::vector<std::string>& names) {
    // Two slips in a long word, one in a short one; more is another word.
    const std::size_t allowed = typed.size() >= 5 ? 2 : 1;
    std::string nearest;
    // Starting one above the limit lets the strict comparison below do two jobs: it rejects names
    // that are too far off, and it keeps the first of several equally near ones.
    std::size_t nearestDistance = allowed + 1;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(typed, name);
        if (distance < nearestDistance) {
            nearest = name;
            nearestDistance = distance;
        }
    }
    return nearest;
}

std::string unknownCommand(const std::string& typed, const std::vector<std::string>& commands) {
    std::string message = "unknown command '" + typed + "'";
    if (const std::string nearest = nearestName(typed, commands); !nearest.empty()) {
        message += "; did you mean '" + nearest + "'?";
    }
    return message;
}

std::string inToolWords(const CLI::ParseError& error) {
    // This view points into the exception's own text, so every branch returns a new string.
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
    // Any other kind of error keeps the parser's message, behind a prefix.
    return "cannot read the command line: " + std::string(message);
}

std::string unexpectedArgument(const std::string& argument) {
    // A lone "-" has no option letter after it and is reported as a stray word.
    if (argument.size() > 1 && argument.front() == '-') {
        return "unknown option '" + argument + "'";
    }
    return "unexpected argument '" + argument + "'";
}

}  // namespace morvane::cli
