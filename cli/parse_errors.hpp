// The argument parser's complaints, told in the tool's own words.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace morvane::cli {

// One line naming the option and what is wrong with it, without the parser's own jargon.
std::string inToolWords(const CLI::ParseError& error);

// The first argument that is neither a known option nor the value of one, as the parser left
// it over: an unknown option or a stray word.
std::string unexpectedArgument(const std::string& argument);

}  // namespace morvane::cli
