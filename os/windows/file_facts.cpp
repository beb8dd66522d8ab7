/*
 * Reads a file's identity and size from its open handle, and hands handles over to C runtime
 * descriptors.
 */
#include "os/windows/file_facts.hpp"

#include <fcntl.h>
#include <io.h>

namespace morvane::os::windows {

HandleFacts factsOf(HANDLE handle) {
    HandleFacts facts;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == 0) {
        return facts;
    }
    constexpr unsigned HighShift = 32;
    facts.identity.volume = information.dwVolumeSerialNumber;
    // Widened before the shift, since shifting 32 bits by 32 is undefined; high 1 and low 5 give
    // 4294967301.
    facts.identity.file =
        (std::uint64_t{information.nFileIndexHigh} << HighShift) | information.nFileIndexLow;
    facts.identity.known = true;
    // A directory is identified but gets no size.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        facts.size =
            (std::uint64_t{information.nFileSizeHigh} << HighShift) | information.nFileSizeLow;
    }
    return facts;
}

int descriptorFor(HANDLE handle, bool writing) {
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                             (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    // The runtime took no ownership, so the handle is closed here; the caller must not close it
    // after either outcome.
    if (descriptor < 0) {
        ::CloseHandle(handle);
    }
    return descriptor;
}

}  // namespace morvane::os::windows
