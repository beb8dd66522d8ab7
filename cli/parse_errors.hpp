// The argument parser's complaints, told in the tool's own words.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

// One line naming the option and what is wrong with it, without the parser's own jargon.
std::string inToolWords(const CLI::ParseError& error);

// The first argument that is neither a known option nor the value of one, as the parser left
// it over: an unknown option or a stray word.
std::string unexpectedArgument(const std::string& argument);

// The name among `names` that `typed` is most likely a slip of (a letter left out, added,
// changed, or two swapped), or empty when none is close.
std::string nearestName(std::string_view typed, const std::vector<std::string>& names);

// "unknown command 'encrpyt'", with the nearest command when one is close.
std::string unknownCommand(const std::string& typed, const std::vector<std::string>& commands);

}  // namespace morvane::cli
