#include "cli/control_session.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/tool_error.hpp"
#include "morvane/mv_functions.h"
#include "platform/loader.hpp"
#include "platform/standin/vb_program.hpp"

namespace morvane::cli {
namespace {

// The exported functions as the program declares them; their addresses come from
// GetProcAddress, as a Visual Basic program's Declare statements get them.
using BufferTransform = decltype(&MVENCRYPTBUFFER);
using KeyTextFunction = decltype(&MVSETKEYCHPARITY);

template <typename Function>
Function exportOf(HINSTANCE library, const char* name) {
    FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        throw ToolError(ExitFailure,
                        std::string("the library does not export ") + name + ": wrong library?");
    }
    return reinterpret_cast<Function>(address);
}

// What each property is called in messages: what the user gave for it.
std::string propertyMeaning(std::string_view property) {
    if (property == "CipherKey") {
        return "the key";
    }
    if (property == "InitVector") {
        return "the initialisation vector";
    }
    if (property == "DESMode") {
        return "the mode";
    }
    if (property == "BlockSize") {
        return "the block size";
    }
    if (property == "BufferSize") {
        return "the buffer size";
    }
    if (property == "ParityCheck") {
        return "the parity check";
    }
    return std::string(property);
}

std::string describeStatus(int code, std::string_view meaning) {
    return "status " + std::to_string(code) + " " + mv_status_name(code) + " (" +
           std::string(meaning) + ")";
}

// The key-text codes serve the vector too; their meaning then speaks of the vector's text.
std::string describeStatusOf(std::string_view property, int code) {
    std::string meaning(mv_status_meaning(code));
    constexpr std::string_view KeyText = "key text";
    if (property == "InitVector" && meaning.starts_with(KeyText)) {
        meaning.replace(0, KeyText.size(), "vector text");
    }
    return describeStatus(code, meaning);
}

}  // namespace

std::string describeLibraryStatus(int code) {
    return describeStatus(code, mv_status_meaning(code));
}

struct ControlSession::Program {
    standin::VbProgram program{standin::HostMode::Run};
    HINSTANCE library = 0;
    HCTL control = 0;
    std::int16_t handle = MV_NO_HANDLE;
    int bufferSize = 0;    // as last set on the control
    int fullCallSize = 0;  // as the settings asked for it
    std::size_t faults = 0;
    BufferTransform encryptBuffer = nullptr;
    BufferTransform decryptBuffer = nullptr;
    KeyTextFunction weakKey = nullptr;
    KeyTextFunction setKeyParity = nullptr;

    std::int16_t status() {
        const auto read = program.getNumber(control, "Status");
        if (!read) {
            throw ToolError(ExitFailure, std::string("cannot read the control's Status: ") +
                                             standin::describe(read.error));
        }
        return static_cast<std::int16_t>(read.value);
    }

    // Sets one property as a program does, then looks at Status and at Fault.
    void set(std::string_view property, const standin::PropertyValue& value) {
        const std::size_t faultsBefore = faults;
        const auto done = program.setProperty(control, property, value);
        if (!done) {
            throw ToolError(ExitFailure, "the host did not set " + std::string(property) + ": " +
                                             standin::describe(done.error));
        }
        const std::int16_t code = status();
        if (code != MV_OK || faults != faultsBefore) {
            // No memory for the work buffer is the machine's failure, not the command line's.
            const int exitCode = code == ERR_NO_MEMORY ? ExitFailure : ExitUsage;
            throw ToolError(exitCode, "the control refused " + propertyMeaning(property) + " (" +
                                          std::string(property) +
                                          "): " + describeStatusOf(property, code));
        }
    }

    void setBufferSize(int size) {
        if (size != bufferSize) {
            set("BufferSize", std::int32_t{size});
            bufferSize = size;
        }
    }

    [[noreturn]] void transformFailed(std::int16_t result, const char* what) {
        const std::int16_t code = result == MV_FAILED_AND_POSTED ? status() : result;
        throw ToolError(ExitFailure, std::string("the control could not ") + what + ": " +
                                         describeLibraryStatus(code));
    }
};

ControlSession::ControlSession(const std::string& libraryPath)
    : program_(std::make_unique<Program>()) {
    Program& run = *program_;
    const auto loaded = run.program.loadControlLibrary(libraryPath.c_str());
    if (!loaded) {
        throw ToolError(ExitFailure, "cannot load the library '" + libraryPath +
                                         "': " + standin::describe(loaded.error));
    }
    run.library = loaded.value;
    run.encryptBuffer = exportOf<BufferTransform>(run.library, "MVENCRYPTBUFFER");
    run.decryptBuffer = exportOf<BufferTransform>(run.library, "MVDECRYPTBUFFER");
    run.weakKey = exportOf<KeyTextFunction>(run.library, "MVWEAKKEYCH");
    run.setKeyParity = exportOf<KeyTextFunction>(run.library, "MVSETKEYCHPARITY");

    const auto created = run.program.createControl("Tarnwell");
    if (!created) {
        throw ToolError(ExitFailure, std::string("cannot create a Tarnwell control: ") +
                                         standin::describe(created.error));
    }
    run.control = created.value;
    run.program.onEvent(run.control, "Fault", [this](HCTL, WORD) { ++program_->faults; });
    const std::int16_t code = run.status();
    if (code != MV_OK) {
        throw ToolError(ExitFailure,
                        "the control has no cipher instance: " + describeLibraryStatus(code));
    }
    const auto handle = run.program.getNumber(run.control, "Handle");
    if (!handle) {
        throw ToolError(ExitFailure, std::string("cannot read the control's Handle: ") +
                                         standin::describe(handle.error));
    }
    run.handle = static_cast<std::int16_t>(handle.value);
    const auto size = run.program.getNumber(run.control, "BufferSize");
    run.bufferSize = size ? static_cast<int>(size.value) : 0;
}

ControlSession::~ControlSession() = default;

void ControlSession::configure(const ControlSettings& settings) {
    Program& run = *program_;
    // DESMode first: setting it to ecb or cbc resets BlockSize to 64.
    run.set("DESMode", static_cast<std::int32_t>(settings.mode));
    run.set("BlockSize", std::int32_t{settings.blockBits});
    run.set("BufferSize", std::int32_t{settings.bufferSize});
    run.bufferSize = settings.bufferSize;
    run.fullCallSize = settings.bufferSize;
    // ParityCheck before CipherKey: the control applies it when the key is loaded.
    run.set("ParityCheck", std::int32_t{settings.parityCheck ? 1 : 0});
    run.set("CipherKey", std::string(settings.keyText.view()));
    if (settings.ivText) {
        // Setting the vector also restarts the chain.
        run.set("InitVector", std::string(settings.ivText->view()));
    }
}

void ControlSession::transform(std::span<std::uint8_t> data) {
    Program& run = *program_;
    const BufferTransform call =
        direction_ == Direction::Encrypt ? run.encryptBuffer : run.decryptBuffer;
    const char* what = direction_ == Direction::Encrypt ? "encrypt" : "decrypt";
    while (!data.empty()) {
        // A call covers exactly BufferSize bytes: for a shorter rest, BufferSize shrinks to it
        // (which leaves the chain where it is).
        run.setBufferSize(
            static_cast<int>(std::min(data.size(), static_cast<std::size_t>(run.fullCallSize))));
        const auto callSize = static_cast<std::size_t>(run.bufferSize);
        // In place: the control reads each unit before writing it, and leaves the bytes after
        // the last whole unit as they were.
        const std::int16_t result = call(run.handle, data.data(), data.data());
        if (result != 0) {
            run.transformFailed(result, what);
        }
        data = data.subspan(callSize);
    }
}

SecretText ControlSession::randomKey(bool oddParity) {
    Program& run = *program_;
    run.set("ParityCheck", std::int32_t{oddParity ? 1 : 0});
    const auto key = run.program.getText(run.control, "RandomKey");
    if (!key) {
        throw ToolError(ExitFailure, std::string("cannot read the control's RandomKey: ") +
                                         standin::describe(key.error));
    }
    if (key.value.empty()) {
        // No key rather than a guessable one: Status says why.
        throw ToolError(ExitFailure,
                        "the library made no random key: " + describeLibraryStatus(run.status()));
    }
    return SecretText(key.value);
}

std::string ControlSession::version() {
    const auto text = program_->program.getText(program_->control, "Version");
    if (!text) {
        throw ToolError(ExitFailure, std::string("cannot read the control's Version: ") +
                                         standin::describe(text.error));
    }
    return text.value;
}

bool ControlSession::isWeakKey(const SecretText& keyText) {
    SecretText copy(keyText.view(), MV_KEY_TEXT_ROOM);
    return program_->weakKey(copy.data()) == 1;
}

SecretText ControlSession::withOddParity(const SecretText& keyText) {
    SecretText copy(keyText.view(), MV_KEY_TEXT_ROOM);
    const std::int16_t code = program_->setKeyParity(copy.data());
    if (code != MV_OK) {
        throw ToolError(ExitUsage, "the library refused the key: " + describeLibraryStatus(code));
    }
    return SecretText(std::string_view(copy.data(), MV_KEY_TEXT_LENGTH));
}

}  // namespace morvane::cli
