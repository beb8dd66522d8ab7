#include "os/program_start.hpp"

namespace morvane::os {

void startProgram(int& /*argumentCount*/, char**& /*arguments*/) {}

void forgetCommandLineTexts(const std::vector<std::string_view>& /*texts*/) noexcept {}

}  // namespace morvane::os
