#include "os/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/termination.hpp"

namespace morvane::os {
namespace {

// The temporary files to remove when a signal ends the run, one slot for each file being
// written at once: a signal handler may only use plain storage and async-signal-safe calls.
// A file beyond the slots is still removed on every other way out.
constexpr std::size_t PendingNameCapacity = 4096;
constexpr std::size_t PendingSlots = 1024;
struct PendingFile {
    char name[PendingNameCapacity];
    volatile std::sig_atomic_t folder = -1;
};
std::array<PendingFile, PendingSlots> Pending{};
// Slots taken; the cleanup is installed while any is.
std::array<std::atomic<bool>, PendingSlots> PendingTaken{};
std::mutex PendingLock;
std::size_t PendingCount = 0;

// How much written data to collect before asking for it to be written back.
constexpr std::uint64_t WriteBackStep = std::uint64_t{8} << 20;
// Used when the folder's name limit cannot be asked for.
constexpr long UsualNameLimit = 255;
// As the kernel's own limit on links followed for one name.
constexpr int LinkLimit = 40;
constexpr int CreationAttempts = 16;

void removePending() noexcept {
    for (PendingFile& file : Pending) {
        const int folder = file.folder;
        if (folder >= 0) {
            ::unlinkat(folder, file.name, 0);
            file.folder = -1;
        }
    }
}

// The slot taken for the temporary file `name` in `folder`, or -1.
int armCleanup(int folder, const std::string& name) {
    if (name.size() >= PendingNameCapacity) {
        return -1;
    }
    for (std::size_t slot = 0; slot < PendingSlots; ++slot) {
        if (PendingTaken[slot].exchange(true)) {
            continue;
        }
        std::memcpy(Pending[slot].name, name.c_str(), name.size() + 1);
        Pending[slot].folder = folder;
        const std::lock_guard lock(PendingLock);
        if (PendingCount++ == 0) {
            onTermination(removePending);
        }
        return static_cast<int>(slot);
    }
    return -1;
}

void disarmCleanup(int& slot) {
    if (slot < 0) {
        return;
    }
    Pending[static_cast<std::size_t>(slot)].folder = -1;
    PendingTaken[static_cast<std::size_t>(slot)] = false;
    slot = -1;
    const std::lock_guard lock(PendingLock);
    if (--PendingCount == 0) {
        onTermination(nullptr);
    }
}

// Holds back every signal while it lives, so that none falls between a file being made and the
// cleanup learning its name: one that comes meanwhile is taken when it goes, with the name known.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all{};
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_{};
};

std::string folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string leafOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "dir/" names the folder itself.
    return leaf.empty() ? "." : std::string(leaf);
}

std::string joined(const std::string& folder, const std::string& rest) {
    if (folder == "." || rest.starts_with('/')) {
        return rest;
    }
    return folder == "/" ? "/" + rest : folder + "/" + rest;
}

// The descriptor a name stands for that the process already holds, as the shell takes it in a
// redirection: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N. The
// output is written there, at its offset and with its flags (append, or a file the shell just
// truncated), never opened anew. Any other name, under /proc too, is a file like any other.
std::optional<int> heldDescriptor(std::string_view path) {
    constexpr std::array<std::pair<std::string_view, int>, 3> Standard{
        {{"/dev/stdin", STDIN_FILENO},
         {"/dev/stdout", STDOUT_FILENO},
         {"/dev/stderr", STDERR_FILENO}}};
    for (const auto& [name, descriptor] : Standard) {
        if (path == name) {
            return descriptor;
        }
    }
    constexpr std::array<std::string_view, 3> Folders{"/dev/fd/", "/proc/self/fd/",
                                                      "/proc/thread-self/fd/"};
    constexpr int MostDigits = 9;
    for (const std::string_view folder : Folders) {
        if (!path.starts_with(folder)) {
            continue;
        }
        const std::string_view number = path.substr(folder.size());
        if (number.empty() || number.size() > MostDigits ||
            number.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        int descriptor = 0;
        for (const char digit : number) {
            descriptor = descriptor * 10 + (digit - '0');
        }
        return descriptor;
    }
    return std::nullopt;
}

// A folder anyone may add to, where only a name's owner may remove it (such as /tmp): a name
// there may have been put by anyone.
bool isSharedSticky(const struct stat& folder) {
    return (folder.st_mode & S_IWOTH) != 0 && (folder.st_mode & S_ISVTX) != 0;
}

// A regular file in a sticky folder that others (or its group) may add to, belonging neither
// to the user nor to the folder's owner: someone else put it there, and may keep it open or
// read whatever takes its place. The rule the kernel's fs.protected_regular=2 keeps.
bool isPlantedFile(const struct stat& file, const struct stat& folder, uid_t user) {
    const bool shared =
        (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0 && (folder.st_mode & S_ISVTX) != 0;
    return S_ISREG(file.st_mode) && shared && file.st_uid != user && file.st_uid != folder.st_uid;
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::optional<std::string> linkText(int folder, const std::string& leaf) {
    std::vector<char> text(PendingNameCapacity);
    const ssize_t length = ::readlinkat(folder, leaf.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// A folder the user may write and search but not list is opened as a path only: enough for
// every call made relative to it but the folder's own sync.
int openFolder(int from, const std::string& path) {
    const int folder = ::openat(from, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 || errno != EACCES) {
        return folder;
    }
    return ::openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

struct OutputFile::Place {
    int descriptor = STDOUT_FILENO;
    bool owned = false;
    int folder = -1;         // the folder that holds the name written
    std::string folderName;  // for messages: as given, or as a link named it
    std::string leaf;        // the name in that folder
    int held = -1;           // a descriptor the name stands for (/dev/stdout, /dev/fd/N)
    std::string temporary;   // the temporary file's name in the folder
    int pendingSlot = -1;    // where a signal finds the temporary file
    std::optional<struct stat> existing;
    std::uint64_t written = 0;
    std::uint64_t flushedTo = 0;  // where the last early write-back request ended

    ~Place() {
        if (folder >= 0) {
            ::close(folder);
        }
    }
};

namespace {

// Gives the file now in place, through its descriptor, the access of the file it replaced, or
// that of a newly created file. Root gives it the old owner and group; anyone else keeps the old
// group where they belong to it, as cp -p does, and otherwise gives the new group no access, so
// that a file of owner:finance 0640 never becomes readable by the user's own group.
int giveAccess(const OutputFile::Place& place) {
    constexpr mode_t PermissionBits = 0777;
    constexpr mode_t GroupBits = 0070;
    if (!place.existing) {
        return ::fchmod(place.descriptor, creationMode()) == 0 ? 0 : errno;
    }
    mode_t mode = place.existing->st_mode & PermissionBits;
    if (::geteuid() == 0) {
        if (::fchown(place.descriptor, place.existing->st_uid, place.existing->st_gid) != 0) {
            return errno;
        }
    } else {
        struct stat made {};
        if (::fstat(place.descriptor, &made) != 0) {
            return errno;
        }
        if (made.st_gid != place.existing->st_gid &&
            ::fchown(place.descriptor, static_cast<uid_t>(-1), place.existing->st_gid) != 0) {
            mode &= ~GroupBits;
        }
    }
    return ::fchmod(place.descriptor, mode) == 0 ? 0 : errno;
}

}  // namespace

OutputFile::OutputFile() : place_(std::make_unique<Place>()) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        abandon();
    }
}

OutputProblem OutputFile::look(const std::string& path, Found& found, FileIdentity& identity) {
    Place& place = *place_;
    using Kind = OutputProblem::Kind;
    struct stat status {};
    if (const std::optional<int> held = heldDescriptor(path)) {
        if (::fstat(*held, &status) != 0) {
            return {Kind::System, errno, {}};
        }
        identity = {static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino), true};
        found = S_ISDIR(status.st_mode) ? Found::Directory : Found::Stream;
        place.held = *held;
        return {};
    }
    place.folderName = folderOf(path);
    place.leaf = leafOf(path);
    place.folder = openFolder(AT_FDCWD, place.folderName);
    if (place.folder < 0) {
        return {Kind::System, errno, {}};
    }
    // The owners of the shared sticky folders on the way: who may have put a pipe there.
    std::vector<uid_t> sharedOwners;
    const uid_t user = ::geteuid();
    struct stat folder {};
    for (int links = 0;; ++links) {
        if (::fstat(place.folder, &folder) != 0) {
            return {Kind::System, errno, {}};
        }
        if (isSharedSticky(folder)) {
            sharedOwners.push_back(folder.st_uid);
        }
        if (::fstatat(place.folder, place.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return {Kind::System, errno, {}};
            }
            found = Found::Missing;
            return {};
        }
        if (!S_ISLNK(status.st_mode)) {
            break;
        }
        const std::string shown = joined(place.folderName, place.leaf);
        if (isSharedSticky(folder) && status.st_uid != user && status.st_uid != folder.st_uid) {
            return {Kind::PlantedLink, 0, shown};
        }
        const std::optional<std::string> target = linkText(place.folder, place.leaf);
        if (links == LinkLimit || !target || target->empty()) {
            return {Kind::System, target ? ELOOP : errno, {}};
        }
        // The file the link leads to is the one replaced: its folder, opened from this one.
        if (target->find('/') != std::string::npos) {
            const std::string folderPart = folderOf(*target);
            const int next = openFolder(place.folder, folderPart);
            if (next < 0) {
                return {Kind::System, errno, {}};
            }
            ::close(place.folder);
            place.folder = next;
            place.folderName = joined(place.folderName, folderPart);
        }
        place.leaf = leafOf(*target);
    }
    identity = {static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino), true};
    place.existing = status;
    if (isPlantedFile(status, folder, user)) {
        return {Kind::PlantedFile, 0, joined(place.folderName, place.leaf)};
    }
    if (S_ISDIR(status.st_mode)) {
        found = Found::Directory;
    } else if (S_ISREG(status.st_mode)) {
        found = Found::Regular;
    } else {
        // A pipe someone else made where anyone may add names may be read by them: refuse it,
        // as the kernel's protected_fifos refuses to create over one, for every such folder on
        // the way to it.
        for (const uid_t owner : sharedOwners) {
            if (S_ISFIFO(status.st_mode) && status.st_uid != user && status.st_uid != owner) {
                return {Kind::PlantedPipe, 0, joined(place.folderName, place.leaf)};
            }
        }
        found = Found::Stream;
    }
    return {};
}

OutputProblem OutputFile::openStream() {
    Place& place = *place_;
    if (place.held >= 0) {
        place.descriptor = place.held;
        return {};
    }
    place.descriptor =
        ::openat(place.folder, place.leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (place.descriptor < 0) {
        place.descriptor = STDOUT_FILENO;
        return {OutputProblem::Kind::System, errno, {}};
    }
    place.owned = true;
    // What was opened must be what was judged: a name swapped in between is refused.
    struct stat opened {};
    if (place.existing &&
        (::fstat(place.descriptor, &opened) != 0 || !sameFile(opened, *place.existing))) {
        return {OutputProblem::Kind::System, EAGAIN, {}};
    }
    return {};
}

int OutputFile::openExisting(bool& stream) {
    // As cp and openssl enc do: a file the user may not write is not replaced.
    stream = false;
    const Place& place = *place_;
    if (::faccessat(place.folder, place.leaf.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return 0;
}

OutputProblem OutputFile::openTemporary() {
    Place& place = *place_;
    long limit = ::fpathconf(place.folder, _PC_NAME_MAX);
    if (limit <= 0) {
        limit = UsualNameLimit;
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < CreationAttempts && error == EEXIST; ++attempt) {
        const std::string name =
            temporaryName(place.leaf, static_cast<std::size_t>(limit), uniqueLetters());
        const SignalsHeld held;
        const int descriptor =
            ::openat(place.folder, name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor >= 0) {
            place.descriptor = descriptor;
            place.owned = true;
            place.temporary = name;
            temporary_ = true;
            place.pendingSlot = armCleanup(place.folder, name);
            return {};
        }
        error = errno;
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
        // The new file is made beside the old one: the folder itself must take it.
        return {OutputProblem::Kind::Folder, error, place.folderName};
    }
    return {OutputProblem::Kind::System, error, {}};
}

int OutputFile::write(std::span<const std::uint8_t> bytes) {
    Place& place = *place_;
    while (!bytes.empty()) {
        const ssize_t written = ::write(place.descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        place.written += static_cast<std::uint64_t>(written);
    }
    // The file is synced before it is put in place; asking the system to start writing what is
    // there as the run goes leaves little for that last sync to wait for.
    if (temporary_ && place.written - place.flushedTo >= WriteBackStep) {
        ::sync_file_range(place.descriptor, static_cast<off64_t>(place.flushedTo),
                          static_cast<off64_t>(place.written - place.flushedTo),
                          SYNC_FILE_RANGE_WRITE);
        place.flushedTo = place.written;
    }
    return 0;
}

int OutputFile::finishTemporary() {
    // The file stays the user's alone, 0600, until it has taken the name: whoever might open it
    // in the meantime (the name's folder may be shared) finds nothing to read.
    return ::fsync(place_->descriptor) == 0 ? 0 : errno;
}

int OutputFile::closeOwned() {
    Place& place = *place_;
    if (!place.owned) {
        return 0;
    }
    place.owned = false;
    return ::close(place.descriptor) == 0 ? 0 : errno;
}

int OutputFile::putInPlace() {
    Place& place = *place_;
    if (::renameat(place.folder, place.temporary.c_str(), place.folder, place.leaf.c_str()) != 0) {
        return errno;
    }
    disarmCleanup(place.pendingSlot);
    place.temporary.clear();
    const int error = giveAccess(place);
    // Makes the rename itself durable (a folder opened as a path only loses just that).
    ::fsync(place.folder);
    return error;
}

void OutputFile::abandon() noexcept {
    Place& place = *place_;
    if (place.owned) {
        ::close(place.descriptor);
        place.owned = false;
    }
    if (!place.temporary.empty()) {
        ::unlinkat(place.folder, place.temporary.c_str(), 0);
        disarmCleanup(place.pendingSlot);
        place.temporary.clear();
    }
}

}  // namespace morvane::os
