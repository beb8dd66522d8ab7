#include "os/program_start.hpp"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/windows/wide_text.hpp"

namespace morvane::os {

std::vector<std::string> startProgram(int argumentCount, char** arguments) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (wide == nullptr) {
        return std::vector<std::string>(arguments, arguments + argumentCount);
    }
    std::vector<std::string> utf8;
    utf8.reserve(static_cast<std::size_t>(wideCount));
    for (int index = 0; index < wideCount; ++index) {
        utf8.push_back(windows::narrow(wide[index]));
    }
    ::LocalFree(wide);
    return utf8;
}

}  // namespace morvane::os
