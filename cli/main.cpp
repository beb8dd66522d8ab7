// morvane: encrypts and decrypts files with DES exactly as a Visual Basic program using the
// Tarnwell control does, by driving the control through the host stand-in.
#include "cli/argument_reader.hpp"
#include "cli/tool.hpp"
#include "os/program_start.hpp"
#include "os/secret_memory.hpp"

int main(int argumentCount, char** arguments) {
    // The process closed to dumps and to other processes, and only then a secret read; once the
    // work is done, the dead stack and the vector registers are cleared, so that whatever later
    // saves registers (a lazy binding on the way out) saves none that held key text.
    morvane::os::keepSecretsInProcess(argumentCount, arguments,
                                      &morvane::cli::forgetSecretArguments);
    // The arguments as UTF-8 whatever the system gave main(), and binary standard streams.
    morvane::os::startProgram(argumentCount, arguments);
    const int exitCode = morvane::cli::runToolReportingErrors(argumentCount, arguments);
    morvane::os::clearStackAndRegisters();
    return exitCode;
}
