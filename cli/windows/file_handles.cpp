#include "cli/windows/file_handles.hpp"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "cli/tool_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::cli::windows {

std::wstring wideName(const std::string& path, const std::string& what) {
    std::wstring wide = os::windows::widen(path);
    if (wide.empty()) {
        throwSystemError(what, path, EINVAL);
    }
    return wide;
}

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
    facts.identity.file =
        (std::uint64_t{information.nFileIndexHigh} << HighShift) | information.nFileIndexLow;
    facts.identity.known = true;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        facts.size =
            (std::uint64_t{information.nFileSizeHigh} << HighShift) | information.nFileSizeLow;
    }
    return facts;
}

int descriptorFor(HANDLE handle, bool writing, const std::string& what, const std::string& path) {
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                             (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        throwSystemError(what, path, EMFILE);
    }
    return descriptor;
}

}  // namespace morvane::cli::windows
