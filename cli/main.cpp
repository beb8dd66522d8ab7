// morvane: encrypts and decrypts files with DES exactly as a Visual Basic program using the
// Tarnwell control does, by driving the control through the host stand-in.
#include "cli/tool.hpp"
#include "os/program_start.hpp"

int main(int argumentCount, char** arguments) {
    // The arguments as UTF-8 whatever the system gave main(), and binary standard streams.
    morvane::os::startProgram(argumentCount, arguments);
    return morvane::cli::runToolReportingErrors(argumentCount, arguments);
}
