// The command-line tool's option and input handling, driven in-process. The input is up to 16
// arguments, one a line, then a zero byte and the data: the data is both the file "in" and
// standard input. The tool runs in a working folder of its own in which a few files lie ready:
// "in", "key" and "iv" (good key text), "short" (text that is no key). Arguments may name only
// files in that folder (a '/' becomes '_'), which is emptied of everything else after each run.
//
// Whatever the arguments and the data, the tool ends with exit code 0, 1 or 2, leaves no
// temporary file behind, and gives back every block, host string, basic string and window of
// the stand-in.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tool.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "standin/hooks/user_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/vb_program.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/loaded_library.hpp"

namespace morvane::fuzz {
namespace {

constexpr std::size_t MostArguments = 16;

const std::vector<std::string> FixedFiles{"in", "key", "iv", "short"};

std::filesystem::path& workingFolder() {
    static std::filesystem::path folder;
    return folder;
}

void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream file(workingFolder() / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Arguments may reach no file outside the working folder.
std::string confined(std::string_view argument) {
    std::string text(argument);
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

// Removes what the run made; true when none of it was a temporary output file left behind.
bool tidyWorkingFolder() {
    bool noTemporary = true;
    for (const auto& entry : std::filesystem::directory_iterator(workingFolder())) {
        const std::string name = entry.path().filename().string();
        if (std::find(FixedFiles.begin(), FixedFiles.end(), name) != FixedFiles.end()) {
            continue;
        }
        // A temporary output file is ".NAME.morvane-" and six characters.
        if (name.starts_with(".") && name.find(".morvane-") != std::string::npos) {
            noTemporary = false;
        }
        std::filesystem::remove_all(entry.path());
    }
    return noTemporary;
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace morvane::fuzz;
    library();  // held, so that each run takes it up without loading it again
    char pattern[] = "/tmp/morvane-cli-fuzz.XXXXXX";
    require(::mkdtemp(pattern) != nullptr, "a working folder is made");
    static const std::filesystem::path root(pattern);
    std::atexit([] { std::filesystem::remove_all(root); });
    workingFolder() = root / "box";
    std::filesystem::create_directory(workingFolder());
    writeFile("key", "0123456789abcdef\n");
    writeFile("iv", "1234567890ABCDEF\n");
    writeFile("short", "0123\n");
    ::setenv("MORVANE_VBX", libraryPath(), 1);
    // What the tool prints is of no interest; its exit code and what it leaves are.
    const int nothing = ::open("/dev/null", O_WRONLY);
    require(nothing >= 0 && ::dup2(nothing, STDOUT_FILENO) >= 0, "standard output is silenced");
    ::close(nothing);
    // The C interface keeps one program for the key functions for the rest of the process, made
    // by the first run that needs it: made here, so that each run is measured with it in place.
    std::string words[] = {"morvane", "weak-key", "0123456789abcdef"};
    char* warmUp[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    require(morvane::cli::runToolReportingErrors(3, warmUp) == 0, "the key functions start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane::fuzz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const std::string_view lines = input.substr(0, split);
    const std::string_view content = split < input.size() ? input.substr(split + 1) : "";

    std::vector<std::string> arguments{"morvane"};
    std::size_t start = 0;
    while (start <= lines.size() && arguments.size() <= MostArguments && !lines.empty()) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        arguments.push_back(confined(lines.substr(start, end - start)));
        start = end + 1;
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    writeFile("in", content);
    const int standardInput = ::open((workingFolder() / "in").c_str(), O_RDONLY);
    require(standardInput >= 0 && ::dup2(standardInput, STDIN_FILENO) >= 0,
            "standard input reads the data");
    ::close(standardInput);

    const std::size_t blocks = standin::liveGlobalBlocks();
    const std::size_t hostStrings = standin::liveHostStrings();
    const std::size_t basicStrings = standin::liveBasicStrings();
    const std::size_t windows = standin::liveWindows();
    // In the working folder only while the tool runs: libFuzzer's own paths may be relative.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder());
    const int exitCode =
        morvane::cli::runToolReportingErrors(static_cast<int>(arguments.size()), pointers.data());
    std::filesystem::current_path(before);
    require(exitCode == 0 || exitCode == 1 || exitCode == 2, "the exit code is 0, 1 or 2");
    require(standin::liveGlobalBlocks() == blocks, "no global block is left");
    require(standin::liveHostStrings() == hostStrings, "no host string is left");
    require(standin::liveBasicStrings() == basicStrings, "no basic string is left");
    require(standin::liveWindows() == windows, "no window is left");
    require(tidyWorkingFolder(), "no temporary output file is left");
    return 0;
}
