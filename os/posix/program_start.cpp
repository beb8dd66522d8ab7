#include "os/program_start.hpp"

namespace morvane::os {

void startProgram(int& /*argumentCount*/, char**& /*arguments*/) {}

}  // namespace morvane::os
