#include "cli/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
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

constexpr std::array<int, 3> CleanupSignals{SIGINT, SIGTERM, SIGHUP};

extern "C" void removePendingAndDie(int signalNumber) {
    if (PendingSet != 0) {
        ::unlink(PendingPath);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void armCleanup(const std::string& path) {
    if (path.size() >= PendingPathCapacity) {
        return;
    }
    std::memcpy(PendingPath, path.c_str(), path.size() + 1);
    PendingSet = 1;
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : CleanupSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void disarmCleanup() {
    PendingSet = 0;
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
    if (exists && !S_ISREG(existing.st_mode)) {
        descriptor_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            throwSystemError("cannot write the output", path, errno);
        }
        return;
    }
    std::string pattern = folderOf(path) + "/." + leafOf(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        throwSystemError("cannot write the output", path, errno);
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
        if (::fchmod(descriptor_, creationMode()) != 0 || ::fsync(descriptor_) != 0) {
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
