// Runs a program as a user would from a shell: arguments, standard input from bytes, standard
// output and error captured, and the exit code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
    // Standard output goes to this file (/dev/full) instead of being captured.
    std::filesystem::path standardOutput;
    // Run as this user and group instead of the test's own (needs root).
    std::optional<uid_t> user;
    // With `user`: the groups it belongs to besides its own (none by default).
    std::vector<gid_t> groups;
    // Killed once it has run this long (zero: no limit), so that a run that waits for ever
    // fails its test in seconds; the exit code is then 128 plus SIGKILL.
    std::chrono::milliseconds timeLimit{0};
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

// A program left running, its standard input and output pipes held by the test: to act on it
// while it works (a signal, a change to its input) and see how it ends.
class RunningProgram {
  public:
    // Runs as `user` when one is given (the test runs as root, the program as someone else).
    // `environment` holds NAME=value pairs added to the test's own.
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingFolder,
                   std::optional<uid_t> user = std::nullopt,
                   const std::vector<std::string>& environment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void writeInput(const Bytes& bytes);
    void closeInput();
    // True once the program has written to its standard output within `limit`.
    bool outputArrives(std::chrono::milliseconds limit);
    void signal(int signalNumber);
    // True once the program has ended within `limit`, its input still open: the way it ended is
    // then its own doing, not the end of its input. finish() still tells how it ended.
    bool endsWithInputOpen(std::chrono::milliseconds limit);
    pid_t pid() const { return child_; }
    // Reads standard output to its end and waits: the exit code (signal number plus 128).
    int finish();
    const std::string& errors() const { return errors_; }

  private:
    pid_t child_ = -1;
    int input_ = -1;
    int output_ = -1;
    ScratchFolder streams_;
    std::string errors_;
};

// The user that a test run as root runs programs as, so that root's own rights prove nothing:
// nobody.
uid_t otherUser();

// Why this process cannot run programs as `user` (not root, or the system refuses the switch,
// as in a container that maps no other user); empty when it can.
std::string whyNotAsUser(uid_t user);

// Set (to anything but empty or 0) in MORVANE_TESTS_WITHOUT_OTHER_USER, a test that runs as
// root but cannot run the tool as another user skips what needs that user instead of failing.
bool otherUserMayBeMissing();

// A build lies where other users may not enter (a home folder, a folder made by mktemp -d):
// a program of the build, copied with what it loads from such places into a scratch folder
// that `user` may reach, for runs as that user. `modules` are the libraries the program loads
// by name at run time; they go beside the copy (where the tool looks for morvane.vbx), each
// with its help file (.hlp), and the libraries that any of them links go into lib/.
class CopyForUser {
  public:
    // Throws, saying why, when `user` cannot run the copy.
    CopyForUser(const std::filesystem::path& program,
                const std::vector<std::filesystem::path>& modules, uid_t user);
    const std::filesystem::path& program() const { return program_; }
    // NAME=value pairs a run of the copy adds to its environment: where its libraries lie.
    const std::vector<std::string>& environment() const { return environment_; }

  private:
    ScratchFolder folder_;
    std::filesystem::path program_;
    std::vector<std::string> environment_;
};

// Polls `condition` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace morvane::test_support
