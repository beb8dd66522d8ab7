#include "os/program_start.hpp"

namespace morvane::os {

std::vector<std::string> startProgram(int argumentCount, char** arguments) {
    return std::vector<std::string>(arguments, arguments + argumentCount);
}

}  // namespace morvane::os
