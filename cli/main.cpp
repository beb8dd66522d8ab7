// morvane: encrypts and decrypts files with DES exactly as a Visual Basic program using the
// Tarnwell control does, by driving the control through the host stand-in.
#include "cli/tool.hpp"

int main(int argumentCount, char** arguments) {
    return morvane::cli::runToolReportingErrors(argumentCount, arguments);
}
