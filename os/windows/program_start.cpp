/*
 * Sets up the standard streams and the program's arguments, and later wipes chosen texts from the
 * command-line copies held by the system and the C runtime. startProgram() swaps the caller's
 * arguments for UTF-8 ones kept in static storage. forgetCommandLineTexts() converts each text to
 * UTF-16 and to the ANSI code page, then zeros every match of those forms in the wide and narrow
 * command lines and argument arrays.
 */
#include "os/program_start.hpp"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <corecrt_startup.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "os/windows/wide_text.hpp"
#include "secret/secret.hpp"

namespace morvane::os {
namespace {

// Zeros over every occurrence of each of `texts` in the zero-terminated `line`, measured once.
template <typename Char>
void zeroEvery(Char* line, const std::vector<std::basic_string_view<Char>>& texts) noexcept {
    if (line == nullptr) {
        return;
    }
    // The length is fixed before anything is zeroed, since the first wipe puts a terminator inside
    // the line. In "a KEY b KEY", the match at 2 is cleared and the one at 8 is still found.
    const std::basic_string_view<Char> whole(line);
    for (const std::basic_string_view<Char> text : texts) {
        // An empty text, which is also what a failed conversion leaves, would match everywhere
        // without moving on, so it is skipped.
        for (auto place = text.empty() ? whole.npos : whole.find(text); place != whole.npos;
             place = whole.find(text, place + text.size())) {
            wipeSecret(line + place, text.size() * sizeof(Char));
        }
    }
}

template <typename Char>
void zeroEveryInArguments(Char** arguments,
                          const std::vector<std::basic_string_view<Char>>& texts) noexcept {
    // The runtime fills the narrow or the wide array according to the kind of main, so the other
    // may be null.
    for (; arguments != nullptr && *arguments != nullptr; ++arguments) {
        zeroEvery(*arguments, texts);
    }
}

// `text` in another encoding: UTF-8 to UTF-16, or UTF-16 to the ANSI code page.
Secret<std::vector<wchar_t>> wideForm(std::string_view text) noexcept {
    const int length = static_cast<int>(text.size());
    // The explicit length keeps a terminator out of the result, so the form can match in the
    // middle of a line. Invalid UTF-8 makes the count 0 and the form empty.
    const int needed =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    Secret<std::vector<wchar_t>> wide;
    try {
        wide.value.resize(static_cast<std::size_t>(needed > 0 ? needed : 0));
    } catch (...) {
        return {};
    }
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.value.data(),
                          needed);
    return wide;
}

Secret<std::vector<char>> ansiForm(const std::vector<wchar_t>& wide) noexcept {
    const int length = static_cast<int>(wide.size());
    const int needed =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    Secret<std::vector<char>> ansi;
    try {
        ansi.value.resize(static_cast<std::size_t>(needed > 0 ? needed : 0));
    } catch (...) {
        return {};
    }
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.value.data(), needed, nullptr,
                          nullptr);
    return ansi;
}

}  // namespace

void startProgram(int& argumentCount, char**& arguments) {
    // In text mode the runtime would write each LF as CR LF and take Ctrl+Z in the input for its
    // end, which would alter binary data.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    if (wide == nullptr) {
        return;
    }
    // Static because the caller goes on using these pointers after the return.
    static std::vector<std::string> utf8;
    static std::vector<char*> pointers;
    utf8.clear();
    for (int index = 0; index < wideCount; ++index) {
        utf8.push_back(windows::narrow(wide[index]));
    }
    // The split arguments hold key text too; forgetCommandLineTexts clears the other copies.
    wipeSecret(wide, ::LocalSize(wide));
    ::LocalFree(wide);
    // Pointers are taken only once utf8 is complete: growing it moves the strings, and a short
    // string keeps its characters inside itself.
    pointers.clear();
    for (std::string& argument : utf8) {
        pointers.push_back(argument.data());
    }
    // Ends the array as argv must end; argumentCount leaves it out.
    pointers.push_back(nullptr);
    argumentCount = wideCount;
    arguments = pointers.data();
}

void forgetCommandLineTexts(const std::vector<std::string_view>& texts) noexcept {
    std::vector<Secret<std::vector<wchar_t>>> wide;
    std::vector<Secret<std::vector<char>>> ansi;
    std::vector<std::wstring_view> wideTexts;
    std::vector<std::string_view> ansiTexts;
    try {
        for (const std::string_view text : texts) {
            wide.push_back(wideForm(text));
            ansi.push_back(ansiForm(wide.back().value));
            // The views outlive this round, so the inner buffers must stay where they are while
            // the outer vectors grow.
            wideTexts.emplace_back(wide.back().value.data(), wide.back().value.size());
            ansiTexts.emplace_back(ansi.back().value.data(), ansi.back().value.size());
        }
    } catch (...) {
        // Out of memory: the texts held so far are cleared all the same.
    }
    // These functions return the process's own buffers, not copies, so the zeros are what later
    // callers see.
    zeroEvery(::GetCommandLineW(), wideTexts);
    zeroEvery(::GetCommandLineA(), ansiTexts);
    zeroEvery(_wcmdln, wideTexts);
    zeroEvery(_acmdln, ansiTexts);
    zeroEveryInArguments(__wargv, wideTexts);
    zeroEveryInArguments(__argv, ansiTexts);
}

}  // namespace morvane::os
