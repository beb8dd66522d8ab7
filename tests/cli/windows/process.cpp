/*
 * Starts a Windows program with redirected standard streams and collects the result, either by
 * running it to its end with files as streams or by keeping it alive on an open input pipe. Both
 * ways build one quoted command line and share one process start, which lets the child inherit
 * handles, so the streams meant for it are created inheritable while the parent's end of the pipe
 * is not. Callers pass UTF-8 arguments, turned into UTF-16 just before the system calls. A kept
 * program ends its wait for input once the pipe is closed, so closing comes before waiting for the
 * exit code.
 */
#include "tests/cli/windows/process.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvane::windows_test {

namespace {

// Converts in two passes: the first call, with no buffer, returns the size in bytes, and the
// second fills a string of that size. Empty text returns early because the system call treats a
// length of zero as an error.
std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    // An explicit length keeps a terminating zero out of the count, so the string holds the text
    // alone.
    const int length = static_cast<int>(text.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

// The reverse of narrow(), with the same two passes and the same early return for empty text.
std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

// One argument as CommandLineToArgvW and the C runtime split it again: quoted, with the
// backslashes before a quote doubled.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    // The quotes are added even where nothing needs them, so that an empty argument becomes "" and
    // still counts as an argument.
    line += L'"';
    // Backslashes are held back until the next character is known, since they are doubled only in
    // front of a quote.
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"') {
            // Each held backslash is doubled and one more escapes the quote: one backslash before
            // a quote becomes three.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += character;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Owns one file handle and closes it at the end of its scope. Copying is deleted because two
// owners would close the same handle twice.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {
        // CreateFileW reports failure with this value and not with null. Throwing here also means
        // the destructor never runs for a handle that was not opened.
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open a file for the program's streams");
        }
    }
    ~Handle() { ::CloseHandle(handle_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// A file the child inherits as one of its standard streams.
HANDLE inheritableFile(const std::filesystem::path& path, bool writing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Writing creates the file or empties an old one, while reading needs one that exists. A
    // failure goes back as INVALID_HANDLE_VALUE, which the Handle constructor turns into an
    // exception.
    return ::CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring commandLineOf(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
    std::wstring line;
    // The program's path goes first because the child takes the first item of the line as its
    // argument zero.
    appendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        line += L' ';
        appendQuoted(line, widen(argument));
    }
    return line;
}

// Starts `program` with the three standard streams given; the process's handle, to close.
HANDLE startProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workingFolder, HANDLE input, HANDLE output,
                    HANDLE errors) {
    std::wstring line = commandLineOf(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag the system ignores the three stream handles set below.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION started{};
    // The line is passed as a writable buffer because CreateProcessW may change it in place. The
    // TRUE lets the child inherit handles, without which the stream handles would mean nothing in
    // it.
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         workingFolder.c_str(), &startup, &started) == 0) {
        throw std::runtime_error("cannot start the program");
    }
    ::CloseHandle(started.hThread);
    return started.hProcess;
}

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingFolder) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    // Both ends come out inheritable, so the flag is then cleared on the writing end. If the child
    // held a copy of that end, closing ours would not end its input, and finish() could wait
    // forever.
    if (::CreatePipe(&reading, &writing, &inherit, 0) == 0) {
        throw std::runtime_error("cannot make a pipe for the program's input");
    }
    ::SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
    const Handle nowhere(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The destructor does not run for an object whose constructor throws, so a failed start closes
    // both pipe ends here.
    try {
        process_ =
            startProcess(program, arguments, workingFolder, reading, nowhere.get(), nowhere.get());
    } catch (...) {
        ::CloseHandle(reading);
        ::CloseHandle(writing);
        throw;
    }
    ::CloseHandle(reading);
    input_ = writing;
}

// Calling finish() first is harmless after an earlier call and otherwise lets the child see the
// end of its input. The wait has no time limit.
RunningProgram::~RunningProgram() {
    finish();
    ::CloseHandle(process_);
}

// Has to come before finish(), which closes the pipe. The call can block while the pipe is full,
// until the child reads.
void RunningProgram::writeInput(const Bytes& bytes) {
    DWORD written = 0;
    ::WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Follows the child's own pointers: the system gives the address of its process block, the block
// leads to the parameters, and these to the text. The addresses belong to the child's memory, so
// each step copies with ReadProcessMemory.
std::string RunningProgram::listedCommandLine() const {
    PROCESS_BASIC_INFORMATION basic{};
    if (::NtQueryInformationProcess(process_, ProcessBasicInformation, &basic, sizeof basic,
                                    nullptr) != 0) {
        return {};
    }
    PEB block{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (::ReadProcessMemory(process_, basic.PebBaseAddress, &block, sizeof block, nullptr) == 0 ||
        block.ProcessParameters == nullptr ||
        ::ReadProcessMemory(process_, block.ProcessParameters, &parameters, sizeof parameters,
                            nullptr) == 0) {
        return {};
    }
    // Length counts bytes, not characters: 40 bytes make a line of 20 characters.
    std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (::ReadProcessMemory(process_, parameters.CommandLine.Buffer, line.data(),
                            parameters.CommandLine.Length, nullptr) == 0) {
        return {};
    }
    // Zeros where the program blanked its secrets: read as gaps, not as the end.
    for (wchar_t& character : line) {
        character = character == L'\0' ? L' ' : character;
    }
    return narrow(line);
}

// The input closes before the wait, since a child reading to the end of its input would otherwise
// never exit. A second call skips the close and returns the same exit code.
unsigned long RunningProgram::finish() {
    if (input_ != nullptr) {
        ::CloseHandle(input_);
        input_ = nullptr;
    }
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

std::filesystem::path utf8Path(const std::string& text) {
    // A path built from plain char text would be read in the system's code page on Windows;
    // char8_t marks it as UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read a file");
    }
    // The buffer iterators skip no white space, and the binary mode leaves line ends and 0x1a as
    // they are. An empty file gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through write(), so this one check covers both the
    // opening and the write call.
    if (!stream) {
        throw std::runtime_error("cannot write a file");
    }
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

ScratchFolder::ScratchFolder() {
    // Two folders may be made within one tick of the clock: the count tells them apart.
    static unsigned made = 0;
    // The process id keeps test programs running at the same time apart; a name ends like
    // 4120-93512-1.
    const std::string unique = std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(::GetTickCount64()) + "-" + std::to_string(++made);
    path_ = std::filesystem::temp_directory_path() / utf8Path("morvane essai é " + unique);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal without throwing, as an exception
    // must not leave a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::operator/(const std::string& utf8Name) const {
    return path_ / utf8Path(utf8Name);
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // The directory gives its entries in no promised order. Sorting by bytes lets callers compare
    // with a fixed list, in which é comes after the ASCII letters.
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runProgram(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder, const Bytes& input) {
    // The streams go through files beside the working folder: no pipes to drain.
    const ScratchFolder streams;
    writeFile(streams.path() / "in", input);
    RunResult result;
    {
        // The inner scope closes this process's stream handles before the output files are read
        // back.
        const Handle in(inheritableFile(streams.path() / "in", false));
        const Handle out(inheritableFile(streams.path() / "out", true));
        const Handle err(inheritableFile(streams.path() / "err", true));

        // The wait is unlimited, so a program that hangs holds up the caller. A nonzero exit code
        // is not an error here but part of the result.
        const HANDLE process =
            startProcess(program, arguments, workingFolder, in.get(), out.get(), err.get());
        ::WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        ::CloseHandle(process);
        result.exitCode = code;
    }
    result.output = readFile(streams.path() / "out");
    const Bytes errors = readFile(streams.path() / "err");
    result.errors.assign(errors.begin(), errors.end());
    return result;
}

}  // namespace morvane::windows_test
