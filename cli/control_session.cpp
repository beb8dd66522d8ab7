/*
 * Runs one cipher stream of the library's C interface at a time and turns failed status codes into
 * ToolErrors worded for the command line. configure opens the stream, update passes data through
 * it and finish ends it. The session owns that stream and closes it before opening another and on
 * destruction. The direction, buffer size and byte count kept beside it serve the room calculation
 * and the error messages. The key and version calls do not use the stream. A setting the control
 * refuses gives ExitUsage, unless memory ran out; other failures give ExitFailure.
 */
#include "cli/control_session.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "cli/library_path.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// The setting each status of a failed open names.
constexpr std::array<std::pair<int, const char*>, 12> PropertyOfStatus{{
    {ERR_BAD_MODE, "DESMode"},
    {ERR_BAD_BLOCK_SIZE, "BlockSize"},
    {ERR_NO_BUFFER, "BufferSize"},
    {ERR_NO_MEMORY, "BufferSize"},
    {ERR_BAD_PARITY_FLAG, "ParityCheck"},
    {ERR_NO_KEY, "CipherKey"},
    {ERR_KEY_TOO_SHORT, "CipherKey"},
    {ERR_KEY_NOT_HEX, "CipherKey"},
    {MV_ERR_IV_NOT_HEX, "InitVector"},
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
    // A property without wording of its own appears under its own name, so a new row in
    // PropertyOfStatus still gives a complete message.
    return std::string(property);
}

std::string describeStatus(int code, std::string_view meaning) {
    return "status " + std::to_string(code) + " " + mv_error_name(code) + " (" +
           std::string(meaning) + ")";
}

// One voice for a refused setting in every command: what is wrong in words, then the status
// and the control's property. "the key is refused: key text shorter than 16 characters
// (status 108 ERR_KEY_TOO_SHORT, CipherKey)"
std::string refusal(std::string_view property, int code) {
    // The key-text codes serve the vector too; their meaning then speaks of the vector's text.
    std::string meaning(mv_error_meaning(code));
    constexpr std::string_view KeyText = "key text";
    // With InitVector, "key text holds a character that is not a hex digit" becomes "vector text
    // holds ...". A meaning that does not begin with "key text" stays as it is.
    if (property == "InitVector" && meaning.starts_with(KeyText)) {
        meaning.replace(0, KeyText.size(), "vector text");
    }
    return propertyMeaning(property) + " is refused: " + meaning + " (status " +
           std::to_string(code) + " " + mv_error_name(code) + ", " + std::string(property) + ")";
}

int paddingCode(Padding padding) {
    switch (padding) {
        case Padding::Pkcs7:
            return MV_PADDING_PKCS7;
        case Padding::Stream:
            return MV_PADDING_STREAM;
        // None leaves the switch and shares the return below it, which also covers a value outside
        // the enumeration.
        case Padding::None:
            break;
    }
    return MV_PADDING_NONE;
}

// The interface's own failures: the library or its host, not the control.
bool isLibraryFailure(int code) {
    return code == MV_ERR_NO_LIBRARY || code == MV_ERR_HOST;
}

// Key text the interface wrote into `written`, which has room for it and its zero byte.
SecretText writtenText(const SecretText& written) {
    // The search for the zero byte stops at the buffer's room, so it cannot run past the end. The
    // copy holds the text alone, not the unused room.
    return SecretText(
        std::string_view(written.c_str(), ::strnlen(written.c_str(), written.room())));
}

}  // namespace

// Expects a length already found to be wrong and does not test it. Zero has its own wording
// because 0 is a multiple of 8; 13 bytes give "the input is 13 bytes, not a whole number of 8-byte
// blocks".
std::string notWholeBlocks(std::uint64_t bytes) {
    return (bytes == 0 ? std::string("the input is empty, but padded data holds at least one block")
                       : "the input is " + std::to_string(bytes) +
                             " bytes, not a whole number of 8-byte blocks") +
           ": the data is cut short or damaged, or was not encrypted with pkcs7 padding";
}

std::string describeLibraryStatus(int code) {
    return describeStatus(code, mv_error_meaning(code));
}

ControlSession::ControlSession(const std::string& libraryPath) : libraryPath_(libraryPath) {
    // libraryPath_ is already set at this point, which failed() needs to quote it. A throw here
    // skips the destructor, but no stream is open yet.
    if (const int code = mv_library_path(libraryPath.c_str()); code != MV_OK) {
        failed(code, "choose the library");
    }
}

ControlSession::~ControlSession() {
    // The session is the stream's one owner; copying is deleted so that two sessions cannot close
    // the same stream.
    mv_stream_close(stream_);
}

// `what` completes the sentence "cannot ...", so callers pass a verb phrase such as "make a random
// key". A missing library or cipher instance has its own sentence, which leaves `what` out.
void ControlSession::failed(int code, const std::string& what) const {
    if (code == MV_ERR_NO_LIBRARY) {
        throw ToolError(ExitFailure, "cannot load the library " + quotedLibrary(libraryPath_) +
                                         ": " + describeLibraryStatus(code));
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
    throw ToolError(exitCode, refusal(property, code));
}

void ControlSession::openFailed(int code) const {
    // refused() does not return, so the first matching row ends the search. A status with no row
    // is not about a setting and falls through to failed().
    for (const auto& [status, property] : PropertyOfStatus) {
        if (status == code) {
            // The control's own Status was ERR_KEY_NOT_HEX for the vector too.
            refused(property, code == MV_ERR_IV_NOT_HEX ? ERR_KEY_NOT_HEX : code);
        }
    }
    failed(code, "open a cipher on the control");
}

void ControlSession::configure(const ControlSettings& settings) {
    // Null replaces the old pointer before the open, so no pointer to a closed stream stays in
    // stream_ for the destructor to close again.
    mv_stream_close(std::exchange(stream_, nullptr));
    direction_ = settings.direction;
    bufferSize_ = settings.bufferSize;
    // The count belongs to one stream; without the reset, notWholeBlocks would report the bytes of
    // earlier streams as well.
    bytesIn_ = 0;
    // The Mode value is passed on as a plain number, so its enumerators must keep the control's
    // DESMode numbering. An unset ivText goes in as a null pointer, which is distinct from an
    // empty text.
    const int code = mv_stream_open(
        &stream_, settings.direction == Direction::Encrypt ? MV_ENCRYPT : MV_DECRYPT,
        static_cast<int>(settings.mode), settings.blockBits, paddingCode(settings.padding),
        settings.bufferSize, settings.parityCheck ? 1 : 0, settings.keyText.c_str(),
        settings.ivText ? settings.ivText->c_str() : nullptr);
    if (code != MV_OK) {
        openFailed(code);
    }
}

std::size_t ControlSession::room(std::size_t size) const {
    // Depends on bufferSize_, which is 0 until configure runs, so buffers must be sized after
    // configure and again when BufferSize changes.
    return MV_STREAM_ROOM(size, bufferSize_);
}

void ControlSession::streamFailed(int code) const {
    const bool encrypt = direction_ == Direction::Encrypt;
    switch (code) {
        case ERR_NO_MEMORY:
            // The last record's smaller BufferSize found no memory for its work buffer.
            refused("BufferSize", code);
        case MV_ERR_NOT_WHOLE_BLOCKS:
            // bytesIn_ counts the accepted pieces only, so this length is the whole input when the
            // error comes from finish.
            throw ToolError(ExitFailure, notWholeBlocks(bytesIn_));
        case MV_ERR_BAD_PADDING:
            throw ToolError(ExitFailure,
                            "the padding at the end of the decrypted data is not valid: a wrong "
                            "key or vector, damaged data, or data not encrypted with pkcs7 "
                            "padding");
        default:
            throw ToolError(ExitFailure, std::string("the control could not ") +
                                             (encrypt ? "encrypt" : "decrypt") + ": " +
                                             describeLibraryStatus(code));
    }
}

std::size_t ControlSession::update(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
    std::size_t written = 0;
    if (const int code =
            mv_stream_update(stream_, out.data(), out.size(), &written, in.data(), in.size());
        code != MV_OK) {
        streamFailed(code);
    }
    // Added only after the piece was accepted. Pieces of 8192 and 5 bytes make 8197, the length a
    // message from finish then shows.
    bytesIn_ += in.size();
    return written;
}

std::size_t ControlSession::finish(std::span<std::uint8_t> out) {
    std::size_t written = 0;
    if (const int code = mv_stream_final(stream_, out.data(), out.size(), &written);
        code != MV_OK) {
        streamFailed(code);
    }
    return written;
}

void ControlSession::transformWhole(std::span<std::uint8_t> data) {
    // Input and output are the same memory. finish writes directly behind what update wrote: if
    // update gives 8192 of 10000 bytes, finish gets the remaining 1808 bytes as its room. An error
    // on the way leaves `data` partly overwritten.
    const std::size_t first = update(data, data);
    const std::size_t rest = finish(data.subspan(first));
    // A shorter total would leave bytes at the end of `data` that are not part of the result.
    if (first + rest != data.size()) {
        throw ToolError(ExitFailure, "the control gave back another length than it was given");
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
    // The length is bounded by the array, so a text that fills it completely is still read within
    // its limits.
    return std::string(text.data(), ::strnlen(text.data(), text.size()));
}

bool ControlSession::isWeakKey(const SecretText& keyText) {
    const int answer = mv_key_is_weak(keyText.c_str());
    // The answer shares its number range with the status codes. Library failures are thrown; any
    // other value but 1 counts as not weak, which is why the text must be known to parse
    // beforehand.
    if (isLibraryFailure(answer)) {
        failed(answer, "tell whether the key is weak");
    }
    return answer == 1;
}

SecretText ControlSession::withOddParity(const SecretText& keyText) {
    SecretText odd({}, MV_KEY_TEXT_SIZE);
    if (const int code = mv_key_set_parity(odd.data(), keyText.c_str()); code != MV_OK) {
        // A library or host failure says nothing about the key and gives ExitFailure. Any other
        // status is blamed on the key text and gives ExitUsage.
        if (isLibraryFailure(code)) {
            failed(code, "set the key's parity");
        }
        throw ToolError(ExitUsage, refusal("CipherKey", code));
    }
    return writtenText(odd);
}

}  // namespace morvane::cli
