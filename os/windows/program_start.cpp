#include "os/program_start.hpp"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <corecrt_startup.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "os/windows/secret_pages.hpp"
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

// Shorter texts are left to the copies named above: a sweep for a few letters could zero
// anything. A key text is sixteen digits.
constexpr std::size_t SweptLength = 8;

// A character that may end a word of a command line or of one of its copies: a zero between
// split arguments, a space or a quote in a whole line, an equals sign in --key=TEXT.
template <typename Char>
bool endsWord(Char character) noexcept {
    return character == Char{0} || character == Char{' '} || character == Char{'"'} ||
           character == Char{'='} || character == Char{'\t'};
}

// Zeros each of `texts` wherever it stands as a whole word in `bytes` at `memory`, but in the
// pages of the program's own secrets and in the texts searched for themselves.
template <typename Char>
void zeroWords(void* memory, std::size_t bytes,
               const std::vector<std::basic_string_view<Char>>& texts) noexcept {
    if (reinterpret_cast<std::uintptr_t>(memory) % alignof(Char) != 0) {
        return;
    }
    Char* const first = static_cast<Char*>(memory);
    Char* const last = first + bytes / sizeof(Char);
    for (const std::basic_string_view<Char> text : texts) {
        if (text.size() < SweptLength) {
            continue;
        }
        for (Char* place = std::search(first, last, text.begin(), text.end()); place != last;
             place = std::search(place + 1, last, text.begin(), text.end())) {
            const Char* const end = place + text.size();
            const bool whole =
                (place == first || endsWord(place[-1])) && (end == last || endsWord(*end));
            const bool searched = std::any_of(texts.begin(), texts.end(),
                                              [&](auto other) { return other.data() == place; });
            if (whole && !searched &&
                !windows::meetsSecretPages(place, text.size() * sizeof(Char))) {
                wipeSecret(place, text.size() * sizeof(Char));
            }
        }
    }
}

// Copies that nothing the program can name points to any more: the runtime's first split of
// the command line, the words its start-up copies for main(), blocks freed with a copy still in
// them. Every block of every heap of the process, in use or free, is searched; only the bytes
// of a whole word that equals one of the texts are written, so no heap's own records change.
void zeroWordsInHeaps(const std::vector<std::wstring_view>& wideTexts,
                      const std::vector<std::string_view>& ansiTexts) noexcept {
    std::vector<HANDLE> heaps;
    try {
        heaps.resize(::GetProcessHeaps(0, nullptr) + 8);
    } catch (...) {
        return;
    }
    const DWORD count = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    heaps.resize(std::min<std::size_t>(count, heaps.size()));
    for (const HANDLE heap : heaps) {
        if (::HeapLock(heap) == 0) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heap, &entry) != 0) {
            if ((entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) != 0 ||
                entry.lpData == nullptr) {
                continue;
            }
            zeroWords(entry.lpData, entry.cbData, wideTexts);
            zeroWords(entry.lpData, entry.cbData, ansiTexts);
        }
        ::HeapUnlock(heap);
    }
}

#if !defined(_WIN64)
// Whether the `bytes` at `address` are committed memory the program may write.
bool writable(std::uint64_t address, std::size_t bytes) noexcept {
    if (address == 0 || address + bytes > UINTPTR_MAX) {
        return false;
    }
    MEMORY_BASIC_INFORMATION facts{};
    const auto* place = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
    if (::VirtualQuery(place, &facts, sizeof facts) == 0 || facts.State != MEM_COMMIT) {
        return false;
    }
    const auto end = reinterpret_cast<std::uintptr_t>(facts.BaseAddress) + facts.RegionSize;
    const DWORD rights = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE;
    return (facts.Protect & rights) != 0 && address + bytes <= end;
}

template <typename Value>
Value readAt(std::uint64_t address) noexcept {
    Value value{};
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)),
                sizeof value);
    return value;
}
#endif

// A 32-bit program on 64-bit Windows has a second, 64-bit set of process parameters with a
// command line of its own, the one a 64-bit reader of the process may list. The 32-bit thread
// block gives the way there: its offset to the 64-bit one, which names the 64-bit process block
// and so its parameters. Empty for a 64-bit program, or where any step is not plain memory.
std::wstring_view otherWordSizeCommandLine() noexcept {
#if defined(_WIN64)
    return {};
#else
    BOOL emulated = FALSE;
    if (::IsWow64Process(::GetCurrentProcess(), &emulated) == 0 || emulated == FALSE) {
        return {};
    }
    constexpr std::uint64_t WideThreadOffset = 0xfdc;  // TEB32::WowTebOffset
    constexpr std::uint64_t ProcessBlock = 0x60;       // TEB64::ProcessEnvironmentBlock
    constexpr std::uint64_t Parameters = 0x20;         // PEB64::ProcessParameters
    constexpr std::uint64_t CommandLine = 0x70;        // the UNICODE_STRING64 in those
    // NtCurrentTeb's own read of fs:0x18 trips the compiler's bounds check.
    std::uintptr_t thread = 0;
    asm("movl %%fs:0x18, %0" : "=r"(thread));
    const auto offset = readAt<std::int32_t>(thread + WideThreadOffset);
    if (offset == 0) {
        return {};
    }
    const std::uint64_t wideThread = thread + static_cast<std::int64_t>(offset);
    if (!writable(wideThread + ProcessBlock, 8)) {
        return {};
    }
    const auto block = readAt<std::uint64_t>(wideThread + ProcessBlock);
    if (!writable(block + Parameters, 8)) {
        return {};
    }
    const auto parameters = readAt<std::uint64_t>(block + Parameters);
    if (!writable(parameters + CommandLine, 16)) {
        return {};
    }
    const auto length = readAt<std::uint16_t>(parameters + CommandLine);
    const auto buffer = readAt<std::uint64_t>(parameters + CommandLine + 8);
    if (length == 0 || !writable(buffer, length)) {
        return {};
    }
    return {reinterpret_cast<wchar_t*>(static_cast<std::uintptr_t>(buffer)),
            length / sizeof(wchar_t)};
#endif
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
            wideTexts.emplace_back(wide.back().value.data(), wide.back().value.size());
            ansiTexts.emplace_back(ansi.back().value.data(), ansi.back().value.size());
        }
    } catch (...) {
        // Out of memory: the texts held so far are cleared all the same.
    }
    zeroEvery(::GetCommandLineW(), wideTexts);
    zeroEvery(::GetCommandLineA(), ansiTexts);
    zeroEvery(_wcmdln, wideTexts);
    zeroEvery(_acmdln, ansiTexts);
    zeroEveryInArguments(__wargv, wideTexts);
    zeroEveryInArguments(__argv, ansiTexts);
    zeroWordsInHeaps(wideTexts, ansiTexts);
    const std::wstring_view other = otherWordSizeCommandLine();
    zeroWords(const_cast<wchar_t*>(other.data()), other.size() * sizeof(wchar_t), wideTexts);
}

}  // namespace morvane::os
