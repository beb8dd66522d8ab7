// Runs a Windows program as a user would from a console: arguments quoted as the C runtime
// reads them, standard input from bytes, standard output and error captured, the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::windows_test {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
    unsigned long exitCode = 0;
    Bytes output;
    std::string errors;
    std::string outputText() const { return {output.begin(), output.end()}; }
};

// Arguments are UTF-8. The program starts in `workingFolder`.
RunResult runProgram(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder, const Bytes& input = {});

// A program started with its standard input a pipe that stays open, so that it waits for more
// input until finish() closes it; meanwhile its command line can be read from its memory, as a
// process list reads it. Standard output and error go nowhere.
class RunningProgram {
  public:
    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingFolder);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void writeInput(const Bytes& bytes);
    // The command line in the process's parameters, UTF-8; empty when it cannot be read.
    std::string listedCommandLine() const;
    // Closes the input and waits for the exit code.
    unsigned long finish();

  private:
    void* process_ = nullptr;
    void* input_ = nullptr;
};

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes textBytes(const std::string& text);

// A path from UTF-8 text, for names outside ASCII.
std::filesystem::path utf8Path(const std::string& text);

// A fresh folder under the temporary folder, its name with a space and letters outside ASCII,
// removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& utf8Name) const;
    // The names in the folder, UTF-8, sorted.
    std::vector<std::string> names() const;

  private:
    std::filesystem::path path_;
};

}  // namespace morvane::windows_test
