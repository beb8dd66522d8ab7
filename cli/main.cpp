// morvane: encrypts and decrypts files with DES exactly as a Visual Basic program using the
// Tarnwell control does, by driving the control through the host stand-in.
#include <string>
#include <vector>

#include "cli/tool.hpp"
#include "os/program_start.hpp"

int main(int argumentCount, char** arguments) {
    // The arguments as UTF-8 whatever the system gave main(), and binary standard streams.
    std::vector<std::string> words = morvane::os::startProgram(argumentCount, arguments);
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return morvane::cli::runToolReportingErrors(static_cast<int>(words.size()), pointers.data());
}
