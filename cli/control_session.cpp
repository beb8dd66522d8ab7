#include "cli/control_session.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// The setting each status of a failed open names.
constexpr std::array<std::pair<int, const char*>, 11> PropertyOfStatus{{
    {ERR_BAD_MODE, "DESMode"},
    {ERR_BAD_BLOCK_SIZE, "BlockSize"},
    {ERR_NO_BUFFER, "BufferSize"},
    {ERR_NO_MEMORY, "BufferSize"},
    {ERR_BAD_PARITY_FLAG, "ParityCheck"},
    {ERR_NO_KEY, "CipherKey"},
    {ERR_KEY_TOO_SHORT, "CipherKey"},
    {ERR_KEY_NOT_HEX, "CipherKey"},  // or InitVector: see openFailed
    {ERR_KEY_PARITY, "CipherKey"},
    {ERR_NO_IV, "InitVector"},
    {ERR_IV_TOO_SHORT, "InitVector"},
}};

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
    return "status " + std::to_string(code) + " " + mv_error_name(code) + " (" +
           std::string(meaning) + ")";
}

// The key-text codes serve the vector too; their meaning then speaks of the vector's text.
std::string describeStatusOf(std::string_view property, int code) {
    std::string meaning(mv_error_meaning(code));
    constexpr std::string_view KeyText = "key text";
    if (property == "InitVector" && meaning.starts_with(KeyText)) {
        meaning.replace(0, KeyText.size(), "vector text");
    }
    return describeStatus(code, meaning);
}

// The interface's own failures: the library or its host, not the control.
bool isLibraryFailure(int code) {
    return code == MV_ERR_NO_LIBRARY || code == MV_ERR_HOST;
}

// Key text the interface wrote into `written`, which has room for it and its zero byte.
SecretText writtenText(const SecretText& written) {
    return SecretText(
        std::string_view(written.c_str(), ::strnlen(written.c_str(), written.room())));
}

}  // namespace

std::string describeLibraryStatus(int code) {
    return describeStatus(code, mv_error_meaning(code));
}

ControlSession::ControlSession(const std::string& libraryPath) : libraryPath_(libraryPath) {
    if (const int code = mv_library_path(libraryPath.c_str()); code != MV_OK) {
        failed(code, "choose the library");
    }
}

ControlSession::~ControlSession() {
    mv_cipher_close(cipher_);
}

void ControlSession::failed(int code, const std::string& what) const {
    if (code == MV_ERR_NO_LIBRARY) {
        throw ToolError(ExitFailure, "cannot load the library '" + libraryPath_ +
                                         "': " + describeLibraryStatus(code));
    }
    if (code == ERR_NO_SLOT) {
        throw ToolError(ExitFailure,
                        "the control has no cipher instance: " + describeLibraryStatus(code));
    }
    throw ToolError(ExitFailure, "cannot " + what + ": " + describeLibraryStatus(code));
}

void ControlSession::refused(const char* property, int code) const {
    // No memory for the work buffer is the machine's failure, not the command line's.
    const int exitCode = code == ERR_NO_MEMORY ? ExitFailure : ExitUsage;
    throw ToolError(exitCode, "the control refused " + propertyMeaning(property) + " (" + property +
                                  "): " + describeStatusOf(property, code));
}

void ControlSession::openFailed(int code, const ControlSettings& settings) const {
    for (const auto& [status, property] : PropertyOfStatus) {
        if (status != code) {
            continue;
        }
        if (code == ERR_KEY_NOT_HEX && settings.ivText) {
            // The control gives the code for either text: when the key parses, it is the vector.
            SecretText parsed({}, MV_KEY_TEXT_SIZE);
            if (mv_key_set_parity(parsed.data(), settings.keyText.c_str()) == MV_OK) {
                refused("InitVector", code);
            }
        }
        refused(property, code);
    }
    failed(code, "open a cipher on the control");
}

void ControlSession::configure(const ControlSettings& settings) {
    mv_cipher_close(std::exchange(cipher_, nullptr));
    const int code =
        mv_cipher_open(&cipher_, static_cast<int>(settings.mode), settings.blockBits,
                       settings.bufferSize, settings.parityCheck ? 1 : 0, settings.keyText.c_str(),
                       settings.ivText ? settings.ivText->c_str() : nullptr);
    if (code != MV_OK) {
        openFailed(code, settings);
    }
}

void ControlSession::transform(std::span<std::uint8_t> data) {
    const bool encrypt = direction_ == Direction::Encrypt;
    // In place: the control reads each unit before writing it, and leaves the bytes after the
    // last whole unit of each record as they were.
    const int code = encrypt ? mv_cipher_encrypt(cipher_, data.data(), data.data(), data.size())
                             : mv_cipher_decrypt(cipher_, data.data(), data.data(), data.size());
    if (code == ERR_NO_MEMORY) {
        // The last record's smaller BufferSize found no memory for its work buffer.
        refused("BufferSize", code);
    }
    if (code != MV_OK) {
        throw ToolError(ExitFailure, std::string("the control could not ") +
                                         (encrypt ? "encrypt" : "decrypt") + ": " +
                                         describeLibraryStatus(code));
    }
}

SecretText ControlSession::randomKey(bool oddParity) {
    SecretText key({}, MV_KEY_TEXT_SIZE);
    if (const int code = mv_random_key(key.data(), oddParity ? 1 : 0); code != MV_OK) {
        // No key rather than a guessable one.
        failed(code, "make a random key");
    }
    return writtenText(key);
}

std::string ControlSession::version() {
    std::array<char, MV_VERSION_TEXT_SIZE> text{};
    if (const int code = mv_control_version(text.data()); code != MV_OK) {
        failed(code, "read the control's Version");
    }
    return std::string(text.data(), ::strnlen(text.data(), text.size()));
}

bool ControlSession::isWeakKey(const SecretText& keyText) {
    const int answer = mv_key_is_weak(keyText.c_str());
    if (isLibraryFailure(answer)) {
        failed(answer, "tell whether the key is weak");
    }
    return answer == 1;
}

SecretText ControlSession::withOddParity(const SecretText& keyText) {
    SecretText odd({}, MV_KEY_TEXT_SIZE);
    if (const int code = mv_key_set_parity(odd.data(), keyText.c_str()); code != MV_OK) {
        if (isLibraryFailure(code)) {
            failed(code, "set the key's parity");
        }
        throw ToolError(ExitUsage, "the library refused the key: " + describeLibraryStatus(code));
    }
    return writtenText(odd);
}

}  // namespace morvane::cli
