#include "cli/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// The temporary file to remove when a signal ends the run: a signal handler may only use
// plain storage and async-signal-safe calls.
constexpr std::size_t PendingPathCapacity = 4096;
char PendingPath[PendingPathCapacity];
volatile std::sig_atomic_t PendingSet = 0;

// How much written data to collect before asking for it to be written back.
constexpr std::uint64_t WriteBackStep = std::uint64_t{8} << 20;

// Every signal whose default action ends the process and that can be caught. SIGKILL cannot:
// a file it leaves is named so that it can be recognised (see temporaryPattern).
constexpr std::array CleanupSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,   SIGTRAP,   SIGABRT,
                                    SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,  SIGUSR2,   SIGPIPE,
                                    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,  SIGVTALRM, SIGPROF,
                                    SIGIO,   SIGSYS,  SIGPWR,  SIGSTKFLT};

// A temporary output is ".NAME.morvane-XXXXXX" beside the output.
constexpr std::string_view TemporaryMark = ".morvane-";
constexpr std::string_view UniqueLetters = "XXXXXX";
// Used when the folder's name limit cannot be asked for.
constexpr long UsualNameLimit = 255;

// The dispositions the run found: put back once the temporary file is gone, and passed on to
// when a signal comes, so that a program running the tool in-process keeps its own handlers.
// A signal the run was started with ignored (nohup) stays ignored.
std::array<struct sigaction, CleanupSignals.size()> PreviousActions{};
std::array<bool, CleanupSignals.size()> Installed{};

extern "C" void removePendingAndPassOn(int signalNumber) {
    if (PendingSet != 0) {
        ::unlink(PendingPath);
        PendingSet = 0;
    }
    for (std::size_t index = 0; index < CleanupSignals.size(); ++index) {
        if (CleanupSignals[index] == signalNumber) {
            ::sigaction(signalNumber, &PreviousActions[index], nullptr);
        }
    }
    // Blocked until this handler returns, then handled as it was before the run.
    std::raise(signalNumber);
}

bool ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void armCleanup(const std::string& path) {
    if (path.size() >= PendingPathCapacity) {
        return;
    }
    std::memcpy(PendingPath, path.c_str(), path.size() + 1);
    PendingSet = 1;
    struct sigaction action {};
    action.sa_handler = removePendingAndPassOn;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < CleanupSignals.size(); ++index) {
        const int signalNumber = CleanupSignals[index];
        Installed[index] = ::sigaction(signalNumber, nullptr, &PreviousActions[index]) == 0 &&
                           !ignored(PreviousActions[index]) &&
                           ::sigaction(signalNumber, &action, nullptr) == 0;
    }
}

void disarmCleanup() {
    PendingSet = 0;
    for (std::size_t index = 0; index < CleanupSignals.size(); ++index) {
        if (Installed[index]) {
            ::sigaction(CleanupSignals[index], &PreviousActions[index], nullptr);
            Installed[index] = false;
        }
    }
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file's name: the output's name, cut short where the folder's name limit would
// not hold it with the mark, so that any name that is valid for the output works.
std::string temporaryPattern(const std::string& path) {
    const std::string folder = folderOf(path);
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) {
        limit = UsualNameLimit;
    }
    const std::size_t overhead = 1 + TemporaryMark.size() + UniqueLetters.size();
    std::string leaf = leafOf(path);
    const auto room = static_cast<std::size_t>(limit) > overhead
                          ? static_cast<std::size_t>(limit) - overhead
                          : std::size_t{0};
    if (leaf.size() > room) {
        leaf.resize(room);
    }
    return folder + "/." + leaf + std::string(TemporaryMark) + std::string(UniqueLetters);
}

// A pipe that someone else put in a shared folder with the sticky bit (such as /tmp) may be
// read by them: refuse it, as the kernel's protected_fifos refuses to create over one.
void refusePlantedPipe(const std::string& path, const struct stat& pipe) {
    struct stat folder {};
    if (!S_ISFIFO(pipe.st_mode) || ::stat(folderOf(path).c_str(), &folder) != 0) {
        return;
    }
    const bool shared = (folder.st_mode & S_IWOTH) != 0 && (folder.st_mode & S_ISVTX) != 0;
    const uid_t user = ::geteuid();
    if (shared && pipe.st_uid != user && pipe.st_uid != folder.st_uid) {
        throw ToolError(ExitFailure, "the output '" + path +
                                         "' is a pipe that another user made in a shared "
                                         "folder; it is not written to");
    }
}

// /dev/stdout and its kin name a stream that is already open, even when it leads to a file.
bool isSystemStream(const std::string& path) {
    return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// A symbolic link stays a link: the file it leads to is the one replaced.
std::string linkTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    char* const target = ::realpath(path.c_str(), nullptr);
    if (target == nullptr) {
        return path;
    }
    std::string resolved(target);
    std::free(target);
    return resolved;
}

// As cp and openssl enc do: a file the user may not write is not replaced.
void refuseUnwritable(const std::string& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        throwSystemError("cannot write the output", path, errno);
    }
}

void syncFolder(const std::string& folder) {
    // Makes the rename itself durable; a folder that cannot be opened loses only that.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const struct stat& input)
    : path_(path), name_(path.empty() ? "-" : path) {
    if (path.empty()) {
        descriptor_ = STDOUT_FILENO;
        return;
    }
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && existing.st_dev == input.st_dev && existing.st_ino == input.st_ino) {
        throw ToolError(ExitUsage,
                        "the output '" + path + "' is the input file; write to another file");
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        throwSystemError("cannot write the output", path, EISDIR);
    }
    owned_ = true;
    if (exists && (!S_ISREG(existing.st_mode) || isSystemStream(path))) {
        openStream(existing);
        return;
    }
    if (exists) {
        refuseUnwritable(path);
        replaced_ = existing;
        path_ = linkTarget(path);
    }
    openTemporary();
}

void OutputFile::openStream(const struct stat& existing) {
    // A pipe or a device is written as a stream, as standard output is.
    refusePlantedPipe(linkTarget(path_), existing);
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throwSystemError("cannot write the output", name_, errno);
    }
}

void OutputFile::openTemporary() {
    const std::string pattern = temporaryPattern(path_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        throwSystemError("cannot write the output", name_, errno);
    }
    temporaryPath_ = name.data();
    armCleanup(temporaryPath_);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        abandon();
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError("cannot write the output", name_, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
    startWriteBack();
}

void OutputFile::startWriteBack() {
    // The file is synced before it is put in place; asking the system to start writing what is
    // there as the run goes leaves little for that last sync to wait for.
    if (temporaryPath_.empty() || written_ - flushedTo_ < WriteBackStep) {
        return;
    }
    ::sync_file_range(descriptor_, static_cast<off64_t>(flushedTo_),
                      static_cast<off64_t>(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
}

void OutputFile::commit() {
    if (!temporaryPath_.empty()) {
        if (!takeOverAccess() || ::fsync(descriptor_) != 0) {
            throwSystemError("cannot write the output", name_, errno);
        }
    }
    if (owned_) {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0) {
            throwSystemError("cannot write the output", name_, errno);
        }
    }
    if (!temporaryPath_.empty()) {
        if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
            throwSystemError("cannot write the output", name_, errno);
        }
        disarmCleanup();
        temporaryPath_.clear();
        syncFolder(folderOf(path_));
    }
    committed_ = true;
}

bool OutputFile::takeOverAccess() {
    if (!replaced_) {
        return ::fchmod(descriptor_, creationMode()) == 0;
    }
    // A replaced file keeps who may read it; only root may give the file to its old owner.
    if (::geteuid() == 0 && ::fchown(descriptor_, replaced_->st_uid, replaced_->st_gid) != 0) {
        return false;
    }
    constexpr mode_t PermissionBits = 0777;
    return ::fchmod(descriptor_, replaced_->st_mode & PermissionBits) == 0;
}

void OutputFile::abandon() noexcept {
    if (owned_ && descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        disarmCleanup();
        temporaryPath_.clear();
    }
}

}  // namespace morvane::cli
