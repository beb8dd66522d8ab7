#include "tests/support/control_program.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <variant>

#include "morvane/cipher.h"
#include "secret/secret.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"

namespace morvane::test_support {
namespace {

// The exported functions as a Visual Basic program declares them; their addresses come from
// GetProcAddress, as its Declare statements get them.
using BufferTransform = std::int16_t (*)(std::int16_t handle, void* source, void* destination);
using ChainReset = std::int16_t (*)(std::int16_t handle);
using KeyTextFunction = std::int16_t (*)(char* keyText);

constexpr const char* ControlClass = "Tarnwell";
constexpr std::size_t BitsPerByte = 8;

// A name the library does not export comes back as a null pointer, which start checks before it
// calls anything.
template <typename Function>
Function exportOf(HINSTANCE library, const char* name) {
    return reinterpret_cast<Function>(GetProcAddress(library, name));
}

}  // namespace

// The function pointers lead into the library that program loaded, so they are good only while
// program lives. With Draw::KeyFunctionsOnly, control stays 0 and handle stays MV_NO_HANDLE, and
// only the two key text functions are of use.
struct ControlProgram::State {
    standin::VbProgram program{standin::HostMode::Run};
    HINSTANCE library = 0;
    HCTL control = 0;
    std::int16_t handle = MV_NO_HANDLE;
    std::size_t unit = MV_BLOCK_BYTES;  // bytes the mode transforms at a time
    std::int16_t recordSize = 0;        // BufferSize as opened
    std::int16_t bufferSize = 0;        // BufferSize as last set on the control
    BufferTransform encryptBuffer = nullptr;
    BufferTransform decryptBuffer = nullptr;
    ChainReset resetChain = nullptr;
    KeyTextFunction weakKey = nullptr;
    KeyTextFunction setKeyParity = nullptr;

    // MV_ERR_HOST means that the host could not read the property at all; any other code is the
    // control's own.
    int status() {
        const auto read = program.getNumber(control, "Status");
        return read ? static_cast<std::int16_t>(read.value) : MV_ERR_HOST;
    }

    // Two things can go wrong: the host refuses the property, which gives MV_ERR_HOST, or the
    // control takes the call and reports its error in Status.
    int set(std::string_view property, const standin::PropertyValue& value) {
        return program.setProperty(control, property, value) ? status() : MV_ERR_HOST;
    }
};

ControlProgram::ControlProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because the unique_ptr can delete a State only where that type is complete.
ControlProgram::~ControlProgram() = default;

// The state is held locally until the end, so an early return destroys it, program and all, and
// leaves started untouched.
int ControlProgram::start(const std::string& libraryPath, Draw draw,
                          std::unique_ptr<ControlProgram>& started) {
    auto state = std::make_unique<State>();
    const auto loaded = state->program.loadControlLibrary(libraryPath.c_str());
    if (!loaded) {
        return MV_ERR_NO_LIBRARY;
    }
    State& run = *state;
    run.library = loaded.value;
    run.encryptBuffer = exportOf<BufferTransform>(run.library, "MVENCRYPTBUFFER");
    run.decryptBuffer = exportOf<BufferTransform>(run.library, "MVDECRYPTBUFFER");
    run.resetChain = exportOf<ChainReset>(run.library, "MVRESET");
    run.weakKey = exportOf<KeyTextFunction>(run.library, "MVWEAKKEYCH");
    run.setKeyParity = exportOf<KeyTextFunction>(run.library, "MVSETKEYCHPARITY");
    if (run.encryptBuffer == nullptr || run.decryptBuffer == nullptr || run.resetChain == nullptr ||
        run.weakKey == nullptr || run.setKeyParity == nullptr) {
        return MV_ERR_NO_LIBRARY;
    }
    if (draw == Draw::Control) {
        const auto created = run.program.createControl(ControlClass);
        if (!created) {
            return MV_ERR_HOST;
        }
        run.control = created.value;
        // A control that found no free cipher instance says so in Status (113).
        if (const int code = run.status(); code != MV_OK) {
            return code;
        }
        const auto handle = run.program.getNumber(run.control, "Handle");
        const auto size = run.program.getNumber(run.control, "BufferSize");
        if (!handle || !size) {
            return MV_ERR_HOST;
        }
        run.handle = static_cast<std::int16_t>(handle.value);
        run.bufferSize = static_cast<std::int16_t>(size.value);
    }
    // The constructor is private, so make_unique could not reach it; this static member can.
    started.reset(new ControlProgram(std::move(state)));
    return MV_OK;
}

namespace {

// Keeps a value from changing when it is narrowed to 16 bits: 40000 would turn into -25536.
bool fitsShort(int value) {
    return value >= INT16_MIN && value <= INT16_MAX;
}

// The order of the checks decides the code when several settings are wrong: a bad mode with a null
// key gives ERR_BAD_MODE. BlockSize is checked here only for fitting 16 bits; its finer rules are
// left to the control. Only ECB may go without a vector.
int checkSettings(int mode, int feedbackBits, int bufferSize, int parityCheck, const char* keyText,
                  const char* ivText) {
    if (mv_is_mode(mode) == 0) {
        return ERR_BAD_MODE;
    }
    if (!fitsShort(feedbackBits)) {
        return ERR_BAD_BLOCK_SIZE;
    }
    if (bufferSize == 0) {
        return ERR_NO_BUFFER;
    }
    if (bufferSize < 0 || bufferSize > MV_BUFFER_SIZE_MAX) {
        return ERR_NO_MEMORY;
    }
    if (parityCheck != 0 && parityCheck != 1) {
        return ERR_BAD_PARITY_FLAG;
    }
    if (keyText == nullptr) {
        return ERR_NO_KEY;
    }
    if (ivText == nullptr && mode != MV_MODE_ECB) {
        return ERR_NO_IV;
    }
    return MV_OK;
}

}  // namespace

int ControlProgram::open(const std::string& libraryPath, int mode, int feedbackBits, int bufferSize,
                         int parityCheck, const char* keyText, const char* ivText,
                         std::unique_ptr<ControlProgram>& opened) {
    if (const int code =
            checkSettings(mode, feedbackBits, bufferSize, parityCheck, keyText, ivText);
        code != MV_OK) {
        return code;
    }
    // Once a step fails, the later ones are skipped and this program is destroyed with its
    // control, while opened keeps what it held.
    std::unique_ptr<ControlProgram> program;
    int code = start(libraryPath, Draw::Control, program);
    // DESMode first, since ECB and CBC reset BlockSize to 64; ParityCheck before CipherKey,
    // which it governs; InitVector last, which starts the chain.
    if (code == MV_OK) {
        code = program->setNumber("DESMode", mode);
    }
    if (code == MV_OK) {
        code = program->setNumber("BlockSize", feedbackBits);
    }
    if (code == MV_OK) {
        code = program->setNumber("BufferSize", bufferSize);
    }
    if (code == MV_OK) {
        code = program->setNumber("ParityCheck", parityCheck);
    }
    if (code == MV_OK) {
        code = program->setSecretText("CipherKey", keyText);
    }
    if (code == MV_OK && ivText != nullptr) {
        code = program->setSecretText("InitVector", ivText);
        // The control gives the same code for key and vector text, so the vector's is changed to
        // tell the caller which one was refused.
        code = code == ERR_KEY_NOT_HEX ? MV_ERR_IV_NOT_HEX : code;
    }
    if (code == MV_OK) {
        program->useRecords(mode, feedbackBits, static_cast<std::int16_t>(bufferSize));
        opened = std::move(program);
    }
    return code;
}

int ControlProgram::status() {
    return state_->status();
}

int ControlProgram::setNumber(std::string_view property, std::int32_t value) {
    const int code = state_->set(property, value);
    // Remembered only after the control accepts it, since callWithBufferSize relies on this copy
    // to skip needless changes.
    if (code == MV_OK && property == "BufferSize") {
        state_->bufferSize = static_cast<std::int16_t>(value);
    }
    return code;
}

// The text must not be null, as a std::string is built from it; open makes sure of that before it
// calls.
int ControlProgram::setSecretText(std::string_view property, const char* text) {
    // A property value holding key text, wiped however the call ends. Made in place: a
    // temporary string moved in would leave a short text behind in its own buffer.
    const Secret<standin::PropertyValue> secret(std::in_place, std::in_place_type<std::string>,
                                                text);
    return state_->set(property, secret.value);
}

int ControlProgram::readText(std::string_view property, char* out, std::size_t room) {
    auto read = state_->program.getText(state_->control, property);
    const Secret<std::string> text(std::move(read.value));
    // Moving a short string can leave its characters in the source's own buffer, so the emptied
    // one is wiped too.
    wipeHeld(read.value);
    // The terminating zero needs a byte as well: 16 characters fit in a room of 17, not 16.
    if (!read || text.value.size() >= room) {
        return MV_ERR_HOST;
    }
    std::memcpy(out, text.value.c_str(), text.value.size() + 1);
    return MV_OK;
}

void ControlProgram::useRecords(int mode, int feedbackBits, std::int16_t recordSize) {
    const bool feedback = mv_is_feedback_mode(mode) != 0;
    // CFB or OFB with 8 feedback bits gives a unit of 1 byte, and 64 bits gives 8. ECB and CBC
    // ignore feedbackBits.
    state_->unit = feedback ? static_cast<std::size_t>(feedbackBits) / BitsPerByte : MV_BLOCK_BYTES;
    state_->recordSize = recordSize;
}

int ControlProgram::callWithBufferSize(std::int16_t size) {
    // Changing BufferSize replaces the work buffer and leaves the chain where it is.
    return size == state_->bufferSize ? MV_OK : setNumber("BufferSize", size);
}

// Needs a drawn control and a useRecords call with a positive record size, or the offset would not
// advance. An error stops the loop with the earlier records already written.
int ControlProgram::transform(Direction direction, std::uint8_t* out, const std::uint8_t* in,
                              std::size_t size) {
    State& run = *state_;
    const BufferTransform call =
        direction == Direction::Encrypt ? run.encryptBuffer : run.decryptBuffer;
    const auto fullRecord = static_cast<std::size_t>(run.recordSize);
    // With records of 24 bytes, 60 bytes go as 24, 24 and 12. BufferSize is then left at 12, and
    // the next call sets it back to 24 before its first full record.
    for (std::size_t offset = 0; offset < size; offset += fullRecord) {
        const std::size_t record = std::min(size - offset, fullRecord);
        if (const int code = callWithBufferSize(static_cast<std::int16_t>(record)); code != 0) {
            return code;
        }
        // The control leaves the bytes after the last whole unit of the destination as they
        // were: they come from the source.
        const std::size_t whole = record / run.unit * run.unit;
        // In place, the tail is already where it belongs, and memcpy must not be given overlapping
        // ranges.
        if (out != in) {
            std::memcpy(out + offset + whole, in + offset + whole, record - whole);
        }
        const std::int16_t result =
            call(run.handle, const_cast<std::uint8_t*>(in + offset), out + offset);
        if (result != MV_OK) {
            // This result says only that the call failed, so the actual code is fetched from
            // Status.
            return result == MV_FAILED_AND_POSTED ? run.status() : result;
        }
    }
    return MV_OK;
}

// Uses the handle that start read from the control, so one must have been drawn.
int ControlProgram::reset() {
    return state_->resetChain(state_->handle);
}

// Takes no handle, so it works without a control, as setKeyParity does.
int ControlProgram::isWeakKey(char* keyText) {
    return state_->weakKey(keyText);
}

int ControlProgram::setKeyParity(char* keyText) {
    return state_->setKeyParity(keyText);
}

}  // namespace morvane::test_support
