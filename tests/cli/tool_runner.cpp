#include "tool_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace morvane::test_support {
namespace {

// Standard streams go through files in a scratch folder: no pipes to drain, no deadlock
// however much a program writes.
int openOrThrow(const std::filesystem::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    return descriptor;
}

}  // namespace

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
    const ScratchFolder streams;
    writeFile(streams / "in", options.input);
    const int input = openOrThrow(streams / "in", O_RDONLY);
    const int output = options.standardOutput.empty()
                           ? openOrThrow(streams / "out", O_WRONLY | O_CREAT | O_TRUNC)
                           : openOrThrow(options.standardOutput, O_WRONLY);
    const int errors = openOrThrow(streams / "err", O_WRONLY | O_CREAT | O_TRUNC);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.environment;

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        ::umask(static_cast<mode_t>(options.umask));
        if (options.user && (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
                             ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0)) {
            ::_exit(126);
        }
        if (::chdir(options.workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        for (std::string& setting : environment) {
            ::putenv(setting.data());
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(output);
    ::close(errors);
    int status = 0;
    bool reaped = false;
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    while (options.timeLimit.count() > 0 && !reaped) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        reaped = ended == child;
        if (ended < 0 && errno != EINTR) {
            break;
        }
        if (ended == 0 && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    while (!reaped && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (options.standardOutput.empty()) {
        result.output = readFile(streams / "out");
    }
    const Bytes errorBytes = readFile(streams / "err");
    result.errors.assign(errorBytes.begin(), errorBytes.end());
    return result;
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingFolder,
                               std::optional<uid_t> user) {
    int inputPipe[2];
    int outputPipe[2];
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes");
    }
    const int errors = openOrThrow(streams_ / "err", O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child_ == 0) {
        ::dup2(inputPipe[0], STDIN_FILENO);
        ::dup2(outputPipe[1], STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        // Whatever the test's own runner ignores, the program starts with every default.
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            ::signal(signalNumber, SIG_DFL);
        }
        if (::chdir(workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        // Only root becomes another user; anyone else runs the program as themselves.
        if (user && *user != ::getuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errors);
    input_ = inputPipe[1];
    output_ = outputPipe[0];
}

RunningProgram::~RunningProgram() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        finish();
    }
}

void RunningProgram::writeInput(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            throw std::runtime_error("cannot write the program's input");
        }
        done += static_cast<std::size_t>(written);
    }
}

void RunningProgram::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

bool RunningProgram::outputArrives(std::chrono::milliseconds limit) {
    pollfd waiting{output_, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

void RunningProgram::signal(int signalNumber) {
    ::kill(child_, signalNumber);
}

int RunningProgram::finish() {
    closeInput();
    char drained[1 << 16];
    while (output_ >= 0 && ::read(output_, drained, sizeof drained) > 0) {
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    const Bytes errorBytes = readFile(streams_ / "err");
    errors_.assign(errorBytes.begin(), errorBytes.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace morvane::test_support
