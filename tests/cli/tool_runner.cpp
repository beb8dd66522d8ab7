/*
 * Starts programs in child processes for the tests and hands back their exit codes and bytes.
 * runProgram feeds and captures all three standard streams through files in a scratch folder and
 * returns once the child has ended, while RunningProgram keeps pipes to the child's input and
 * output so that a test can act in between. In both, what goes wrong before or at the fork is
 * thrown as std::runtime_error, and what goes wrong in the child before the program starts shows
 * only as exit code 126 or 127. CopyForUser builds on these helpers: it first asks whether the
 * switch of user works, then lists libraries with ldd and probes access rights from a child that
 * has become that user.
 */
#include "tool_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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
#include <sstream>
#include <stdexcept>
#include <thread>

namespace morvane::test_support {
namespace {

// Standard streams go through files in a scratch folder: no pipes to drain, no deadlock
// however much a program writes.
int openOrThrow(const std::filesystem::path& path, int flags) {
    // O_CLOEXEC closes this descriptor when the program starts; the copies that dup2 makes on 0, 1
    // and 2 do not inherit the flag, so the program sees only those. The mode 0600 matters only
    // when `flags` has O_CREAT.
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    return descriptor;
}

// Runs `work` in a child process that has become `user` (a child of root drops its groups too):
// its exit code, or the errno of the step of the switch that failed, plus 128.
int exitCodeAsUser(uid_t user, const std::function<int()>& work) {
    // The switch happens in a child because a root process that gives up its user id with setuid
    // cannot take it back.
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        // Groups and group id go first, since both need the root rights that setuid gives away. An
        // exit code has 8 bits, so errno is capped at 127 and the sum stays within 255; EPERM (1)
        // comes out as 129.
        if (user != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
            ::_exit(128 + std::min(errno, 127));
        }
        ::_exit(work());
    }
    int status = 0;
    // A signal that reaches the test may interrupt the wait; without the retry `status` would be
    // read before it is filled.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, which callers can tell from success and from the
    // 128-and-up codes of a failed switch.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// access() judges by the real user id, which setuid called by root changes too, so the answer is
// the one for `user`. A switch that fails gives a code other than 0 and counts as no access.
bool userMayAccess(uid_t user, const std::filesystem::path& path, int mode) {
    return exitCodeAsUser(user, [&] { return ::access(path.c_str(), mode) == 0 ? 0 : 1; }) == 0;
}

// The files of the libraries `module` links, as the loader finds them for this process.
std::vector<std::filesystem::path> linkedLibraries(const std::filesystem::path& module) {
    // ldd runs with the test's own environment, so an LD_LIBRARY_PATH set for the test also
    // decides which files are listed.
    const RunResult listed = runProgram("ldd", {module.string()});
    if (listed.exitCode != 0) {
        throw std::runtime_error("ldd cannot list the libraries of " + module.string() + ": " +
                                 listed.errors);
    }
    std::vector<std::filesystem::path> libraries;
    std::istringstream lines(listed.outputText());
    for (std::string line; std::getline(lines, line);) {
        // Stops here with the loader's line, instead of making a copy that would fail later at its
        // start.
        if (line.find("not found") != std::string::npos) {
            throw std::runtime_error(module.string() +
                                     " links a library the loader cannot find: " + line);
        }
        // In a tab followed by "libz.so.1 => /lib/libz.so.1 (0x7f00)" the arrow is at 11 and the
        // address at 28: the path starts at 11 + 3 = 14 and has 28 - 11 - 3 = 14 characters. Lines
        // without "=> /", such as the one for the kernel's own vdso, name no file to copy and are
        // passed over.
        const auto arrow = line.find("=> /");
        const auto address = line.rfind(" (");
        if (arrow != std::string::npos && address != std::string::npos && address > arrow) {
            libraries.emplace_back(line.substr(arrow + 3, address - arrow - 3));
        }
    }
    return libraries;
}

// copy_file carries the source's mode over, which may shut others out, so the mode is set
// afterwards, whatever the umask. Overwriting lets two modules that link the same library both
// copy it to lib/.
void copyOpenToOthers(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, static_cast<std::filesystem::perms>(0755));
}

}  // namespace

// A system without a user called nobody still gets a number, since the switch of user needs no
// entry in the user database.
uid_t otherUser() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

// The cheap checks come first: being that user already is enough, and not being root rules the
// switch out. Only root goes on to try it.
std::string whyNotAsUser(uid_t user) {
    if (::geteuid() == user) {
        return {};
    }
    if (::geteuid() != 0) {
        return "the test runs as user " + std::to_string(::geteuid()) +
               ", not as root, so it cannot run programs as user " + std::to_string(user);
    }
    // The work does nothing, so any code but 0 comes from the switch itself.
    const int code = exitCodeAsUser(user, [] { return 0; });
    if (code == 0) {
        return {};
    }
    // 129 turns back into errno 1 and its text; -1, from a child that a signal ended, has no errno
    // and gets the general words.
    return "root cannot become user " + std::to_string(user) + ": " +
           (code > 128 ? std::strerror(code - 128) : "the switch failed") +
           " (a container may map no user but root)";
}

// Unset, empty and "0" mean no; any other text means yes, even "false".
bool otherUserMayBeMissing() {
    const char* setting = std::getenv("MORVANE_TESTS_WITHOUT_OTHER_USER");
    return setting != nullptr && *setting != '\0' && std::string(setting) != "0";
}

CopyForUser::CopyForUser(const std::filesystem::path& program,
                         const std::vector<std::filesystem::path>& modules, uid_t user) {
    // Checked before anything is copied: without a working switch every later access probe would
    // answer no, and the final message would blame a closed folder.
    if (const std::string why = whyNotAsUser(user); !why.empty()) {
        throw std::runtime_error(why);
    }
    const std::filesystem::path bin = folder_ / "bin";
    const std::filesystem::path lib = folder_ / "lib";
    std::filesystem::create_directory(bin);
    std::filesystem::create_directory(lib);
    // mkdtemp makes the scratch folder with mode 0700, and bin and lib follow the umask; `user`
    // needs to enter all three.
    for (const auto& folder : {folder_.path(), bin, lib}) {
        std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
    }
    program_ = bin / program.filename();
    copyOpenToOthers(program, program_);
    // The originals are listed, not the copies, so that ldd finds the libraries from where the
    // build put them.
    std::vector<std::filesystem::path> linking{program};
    for (const std::filesystem::path& module : modules) {
        copyOpenToOthers(module, bin / module.filename());
        // replace_extension changes the path it is called on, hence the temporary copy of
        // `module`. From morvane.vbx it makes morvane.hlp; a module without such a file is copied
        // alone.
        if (const auto help = std::filesystem::path(module).replace_extension(".hlp");
            std::filesystem::exists(help)) {
            copyOpenToOthers(help, bin / help.filename());
        }
        linking.push_back(module);
    }
    // The system's libraries stay where they are; those that lie where the user may not read
    // them (the build's own) are copied, and the loader looks for them in lib/ first.
    for (const std::filesystem::path& module : linking) {
        for (const std::filesystem::path& library : linkedLibraries(module)) {
            if (!userMayAccess(user, library, R_OK)) {
                copyOpenToOthers(library, lib / library.filename());
            }
        }
    }
    // In the child this replaces any LD_LIBRARY_PATH inherited from the test, so lib/ is the only
    // folder it names.
    environment_ = {"LD_LIBRARY_PATH=" + lib.string()};
    // The copy's own folders are open by now, but access() also needs search rights on each folder
    // above them, which only the place of the temporary folder decides.
    if (!userMayAccess(user, program_, X_OK)) {
        throw std::runtime_error(
            "user " + std::to_string(user) + " may not run " + program_.string() +
            ": a folder on the way is closed to them (set TMPDIR to a folder that every user "
            "may enter)");
    }
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // istreambuf_iterator takes each byte as it is, where istream_iterator would skip white space.
    // An empty file gives empty Bytes.
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state and turns the write into nothing, so
    // it is reported here too.
    if (!stream) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-cli-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so it needs a buffer it may change,
    // and `pattern` holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // A folder is listed in no fixed order; sorting lets two lists be compared with ==, as
    // BadInputTest does.
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
    // Lives until the function returns, after the captured files have been read into the result.
    const ScratchFolder streams;
    writeFile(streams / "in", options.input);
    const int input = openOrThrow(streams / "in", O_RDONLY);
    // A given standardOutput is opened without O_CREAT, so it has to exist already.
    const int output = options.standardOutput.empty()
                           ? openOrThrow(streams / "out", O_WRONLY | O_CREAT | O_TRUNC)
                           : openOrThrow(options.standardOutput, O_WRONLY);
    const int errors = openOrThrow(streams / "err", O_WRONLY | O_CREAT | O_TRUNC);

    // `argv` points into the strings of `words`, so `words` must not change or go away before
    // execvp.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // putenv wants a writable string and keeps the pointer instead of copying, so the child works
    // on this copy, which lives until the program takes over.
    std::vector<std::string> environment = options.environment;

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    // The child leaves through _exit on each failure: a return or an exception would run the
    // destructor of `streams` and delete the folder the parent still reads.
    if (child == 0) {
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        ::umask(static_cast<mode_t>(options.umask));
        if (options.user && *options.user != ::getuid() &&
            (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
             ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0)) {
            ::_exit(126);
        }
        // Comes after the switch of user, so workingFolder must be one that `user` may enter.
        if (::chdir(options.workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        // Set before execvp, so a PATH given here also decides where the program's name is looked
        // up.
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
    // With a time limit the child is polled; with none the loop is skipped and the blocking wait
    // below does all the work.
    while (options.timeLimit.count() > 0 && !reaped) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        reaped = ended == child;
        if (ended < 0 && errno != EINTR) {
            break;
        }
        if (ended == 0 && std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            // `reaped` is still false, so the wait below collects the killed child, whose code
            // becomes 128 + 9 = 137.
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
    // The file "out" exists only when output was captured; reading it otherwise would throw.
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
                               std::optional<uid_t> user,
                               const std::vector<std::string>& environment) {
    int inputPipe[2];
    int outputPipe[2];
    // O_CLOEXEC matters here: a program that inherited the write end of its own input pipe would
    // never see the end of its input.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes");
    }
    // Standard error goes to a file, so a program that writes much of it does not block while the
    // test looks only at the output pipe.
    const int errors = openOrThrow(streams_ / "err", O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings = environment;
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
        // Unlike in runProgram, the folder is entered before the switch, with the rights of the
        // test.
        if (::chdir(workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        // Only root becomes another user; anyone else runs the program as themselves.
        if (user && *user != ::getuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
            ::_exit(126);
        }
        for (std::string& setting : settings) {
            ::putenv(setting.data());
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errors);
    // The parent has closed its copy of the output's write end, so once the program and its
    // children have let go of theirs, reading gives end of file, which finish() relies on.
    input_ = inputPipe[1];
    output_ = outputPipe[0];
}

RunningProgram::~RunningProgram() {
    // finish() sets child_ to -1, and kill(-1) would signal every process the test may reach, so
    // only a child not yet waited for is killed here.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        finish();
    }
}

void RunningProgram::writeInput(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of the bytes, so the loop goes on from `done`. It blocks while
        // the pipe is full and the program does not read.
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
        // Makes a second call do nothing: finish() calls this again after a test that has already
        // closed the input.
        input_ = -1;
    }
}

bool RunningProgram::outputArrives(std::chrono::milliseconds limit) {
    pollfd waiting{output_, POLLIN, 0};
    // poll only looks and takes nothing from the pipe, so the bytes stay there for finish() to
    // drain.
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

void RunningProgram::signal(int signalNumber) {
    ::kill(child_, signalNumber);
}

bool RunningProgram::endsWithInputOpen(std::chrono::milliseconds limit) {
    return eventually(
        [this] {
            // With WNOHANG, waitid returns 0 for a program still running as well; only si_pid
            // tells the two apart, and it must start as 0 for that.
            siginfo_t ended{};
            // Not reaped: finish() waits for it.
            return ::waitid(P_PID, static_cast<id_t>(child_), &ended,
                            WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   ended.si_pid == child_;
        },
        limit);
}

int RunningProgram::finish() {
    // Closed first, so that a program waiting for the end of its input can go on to its end.
    closeInput();
    char drained[1 << 16];
    // A program blocked on a full output pipe would never end, so the pipe is emptied before the
    // wait. The bytes are dropped.
    while (output_ >= 0 && ::read(output_, drained, sizeof drained) > 0) {
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    // The system may now give the number to another process, so it must not be signalled any more.
    child_ = -1;
    // errors() is empty until this point, since the file is read only once the program has ended.
    const Bytes errorBytes = readFile(streams_ / "err");
    errors_.assign(errorBytes.begin(), errorBytes.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is tried at least once, even with a limit of
    // zero, and again after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace morvane::test_support
