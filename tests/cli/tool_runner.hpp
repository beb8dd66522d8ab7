// Runs a program as a user would from a shell: arguments, standard input from bytes, standard
// output and error captured, and the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::test_support {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
    int exitCode = -1;  // the signal number plus 128 when a signal ended it
    Bytes output;
    std::string errors;
    std::string outputText() const { return {output.begin(), output.end()}; }
};

struct RunOptions {
    Bytes input;
    std::filesystem::path workingFolder = ".";
    std::vector<std::string> environment;  // NAME=value pairs added to the test's own
    int umask = 022;
};

// `program` is a path, or a name looked up in PATH.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes textBytes(const std::string& text);

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

  private:
    std::filesystem::path path_;
};

}  // namespace morvane::test_support
