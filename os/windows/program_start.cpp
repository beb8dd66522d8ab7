#include "os/program_start.hpp"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/windows/wide_text.hpp"

namespace morvane::os {

void startProgram(int& argumentCount, char**& arguments) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (wide == nullptr) {
        return;
    }
    static std::vector<std::string> utf8;
    static std::vector<char*> pointers;
    utf8.clear();
    for (int index = 0; index < wideCount; ++index) {
        utf8.push_back(windows::narrow(wide[index]));
    }
    ::LocalFree(wide);
    pointers.clear();
    for (std::string& argument : utf8) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    argumentCount = wideCount;
    arguments = pointers.data();
}

}  // namespace morvane::os
