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
