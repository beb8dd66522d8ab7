/*
 * Performs the control's DES work by keeping one instance's settings and running libmorvane
 * ciphers with them. The property setters store what they were given, then pass it to the instance
 * if it holds up, so a refused key or vector leaves the earlier one in force. The transforms read
 * the instance alone. Buffers and strings go through runRecords and carry the chain from call to
 * call, while a message starts from the initial vector each time. Failures reach the owner through
 * status_ and the fault handler. The functions at the end convert bytes to and from hex and
 * base64.
 */
#include "tarnwell_core.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <mutex>

#include "morvane/cipher.h"

namespace morvane::com {

namespace {

// The control's 20 instance handles, shared by every object of the process as the library's
// slot table is shared by every control.
constexpr int HandleCount = 20;
// Guards handlesTaken, which objects on different threads may reach at once.
std::mutex handleLock;
std::bitset<HandleCount> handlesTaken;

// Hands out the lowest free number: with 0 and 1 taken and 0 given back, the next object gets 0.
// When all 20 are taken the answer is MV_NO_HANDLE.
std::int16_t takeHandle() {
    const std::scoped_lock lock(handleLock);
    for (int handle = 0; handle < HandleCount; ++handle) {
        if (!handlesTaken.test(static_cast<std::size_t>(handle))) {
            handlesTaken.set(static_cast<std::size_t>(handle));
            return static_cast<std::int16_t>(handle);
        }
    }
    return MV_NO_HANDLE;
}

// Ignores MV_NO_HANDLE, so the destructor can call it for an object that never got a handle.
void giveBackHandle(std::int16_t handle) {
    if (handle != MV_NO_HANDLE) {
        const std::scoped_lock lock(handleLock);
        handlesTaken.reset(static_cast<std::size_t>(handle));
    }
}

// Key text as the control's host string holds it: up to its first zero byte, in the holder.
SecretText heldUntilZero(std::string_view text) {
    // Without a zero byte find returns npos, and the minimum is then the whole size. "AB", a zero
    // and "CD" give a length of 2.
    const std::size_t length = std::min(text.find('\0'), text.size());
    std::vector<char, SecretAllocator<char>> bytes(text.begin(), text.begin() + length);
    bytes.push_back('\0');
    SecretText held;
    held = std::move(bytes);
    return held;
}

// Returns -1 for anything but a hex digit. parseKey relies on the library having checked the text,
// while bytesOfHex tests for it.
int digitValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// Parses key text by the library's rule (mv_key_set_parity says 108 or 109), and tells whether
// every byte already had odd parity: the parity-set text is then the text itself.
struct ParsedKey {
    int status = MV_OK;
    std::array<std::uint8_t, 8> bytes{};
    bool oddParity = false;
};

ParsedKey parseKey(std::string_view text) {
    ParsedKey parsed;
    const SecretText held = heldUntilZero(text);
    SecretText withParity(std::string_view{}, MV_KEY_TEXT_SIZE);
    parsed.status = mv_key_set_parity(withParity.data(), held.c_str());
    // The digits are decoded below without a check of their own, so a refused text must not get
    // that far.
    if (parsed.status != MV_OK) {
        return parsed;
    }
    // Holds until a byte differs from its parity-set form: 01 has one bit set and stays as it is,
    // while 00 becomes 01 and clears the flag.
    parsed.oddParity = true;
    for (std::size_t i = 0; i < MV_BLOCK_BYTES; ++i) {
        const int high = digitValue(held.view()[2 * i]);
        const int low = digitValue(held.view()[2 * i + 1]);
        parsed.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
        const auto fixed = static_cast<std::uint8_t>(digitValue(withParity.c_str()[2 * i]) * 16 +
                                                     digitValue(withParity.c_str()[2 * i + 1]));
        parsed.oddParity = parsed.oddParity && fixed == parsed.bytes[i];
    }
    return parsed;
}

// The way back from parseKey's bytes to text: two lowercase digits a byte, high half first, so
// 0x3B gives "3b".
SecretText textOfBytes(const std::array<std::uint8_t, 8>& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    Secret<std::array<char, MV_KEY_TEXT_LENGTH>> digits;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        digits.value[2 * i] = Digits[bytes[i] >> 4];
        digits.value[2 * i + 1] = Digits[bytes[i] & 15];
    }
    return SecretText(std::string_view(digits.value.data(), digits.value.size()));
}

// A cipher of libmorvane, closed (and its key wiped) on every way out.
struct OpenCipher {
    mv_cipher* cipher = nullptr;
    ~OpenCipher() { mv_cipher_close(cipher); }
};

// Does the same for a stream, so that transformMessage can return early without leaving one open.
struct OpenStream {
    mv_stream* stream = nullptr;
    ~OpenStream() { mv_stream_close(stream); }
};

}  // namespace

// The handler is stored before a handle is sought, because a full table is reported from here: the
// owner's handler can run while the object is still being constructed. An object without a handle
// can still draw random keys, set parity and test for weak keys.
TarnwellCore::TarnwellCore(FaultHandler onFault) : onFault_(std::move(onFault)) {
    handle_ = takeHandle();
    if (handle_ == MV_NO_HANDLE) {
        report(ERR_NO_SLOT);
    }
}

TarnwellCore::~TarnwellCore() {
    giveBackHandle(handle_);
}

// The status is stored before the handler runs, so the handler can read it. MV_OK clears an
// earlier status without a call.
void TarnwellCore::report(int code) {
    status_ = static_cast<std::int16_t>(code);
    if (code != MV_OK && onFault_) {
        onFault_();
    }
}

// Passes the code through so that callers can return it directly. A bad handle is returned without
// being recorded, and success leaves an earlier status standing.
int TarnwellCore::post(int code) {
    if (code != MV_OK && code != ERR_BAD_HANDLE) {
        report(code);
    }
    return code;
}

// Each read draws a new key, which also replaces one given through setRandomKey. The view points
// into randomKey_, so it must be used or copied before the next refresh.
std::string_view TarnwellCore::readRandomKey() {
    refreshRandomKey();
    return randomKey_.view();
}

void TarnwellCore::refreshRandomKey() {
    SecretText fresh(std::string_view{}, MV_KEY_TEXT_SIZE);
    // A refused flag stays in parityCheck_, so a value such as 2 can arrive here and is passed on
    // as 1.
    const int status = mv_random_key(fresh.data(), parityCheck_ != 0 ? 1 : 0);
    if (status != MV_OK) {
        // No key rather than a guessable one.
        randomKey_ = SecretText();
        report(status);
        return;
    }
    randomKey_ = SecretText(std::string_view(fresh.c_str(), MV_KEY_TEXT_LENGTH));
}

// A failure gives an empty string and is not reported.
std::string TarnwellCore::version() {
    char text[MV_VERSION_TEXT_SIZE] = {};
    if (mv_control_version(text) != MV_OK) {
        return {};
    }
    return text;
}

int TarnwellCore::instanceMode(std::int16_t mode) {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    instance_.mode = mode;
    return MV_OK;
}

// The mode decides which widths pass, so it must be set before the width: outside the feedback
// modes only 64 is accepted, and 8 under CBC is refused.
int TarnwellCore::instanceBlockSize(std::int16_t bits) {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    // A refused width leaves 64, not the width before.
    const bool accepted =
        mv_is_feedback_mode(instance_.mode) ? mv_is_feedback_width(bits) != 0 : bits == 64;
    instance_.blockBits = accepted ? bits : std::int16_t{64};
    return accepted ? MV_OK : ERR_BAD_BLOCK_SIZE;
}

// Zero is accepted here with MV_OK, but the buffer and string transforms then answer
// ERR_NO_BUFFER.
int TarnwellCore::instanceBufferSize(std::int16_t size) {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    // A negative size asks for more memory than there is: no work buffer and no size, so the
    // transforms refuse until a size is accepted.
    if (size < 0) {
        instance_.workBuffer = false;
        instance_.bufferSize = 0;
        return ERR_NO_MEMORY;
    }
    instance_.workBuffer = true;
    instance_.bufferSize = size;
    return MV_OK;
}

void TarnwellCore::setDesMode(std::int16_t value) {
    // Only the low byte counts, so 257 is taken as mode 1. A mode that is out of range stays in
    // desMode_ while the instance keeps its previous one.
    const auto mode = static_cast<std::uint8_t>(value);
    desMode_ = mode;
    if (mode > MV_MODE_LAST) {
        report(ERR_BAD_MODE);
        return;
    }
    report(instanceMode(mode));
    // These modes work on whole blocks, so a width left over from a feedback mode is put back to
    // 64. The second report hides nothing: both calls can fail only for want of a handle, with the
    // same code.
    if (mode == MV_MODE_ECB || mode == MV_MODE_CBC) {
        blockSize_ = 64;
        report(instanceBlockSize(64));
    }
}

// The property keeps the number asked for even when it is refused and the instance has gone back
// to 64.
void TarnwellCore::setBlockSize(std::int16_t value) {
    blockSize_ = value;
    report(instanceBlockSize(value));
}

// After -1 the property still reads -1, while the instance has size 0.
void TarnwellCore::setBufferSize(std::int16_t value) {
    bufferSize_ = value;
    report(instanceBufferSize(value));
}

// Takes the low byte, so 256 counts as 0. An accepted flag draws a new random key at once but does
// not clear an earlier status.
void TarnwellCore::setParityCheck(std::int16_t value) {
    const auto flag = static_cast<std::uint8_t>(value);
    parityCheck_ = flag;
    // Not passed to the instance: it counts for the next key loaded and the next random key.
    if (flag <= 1) {
        refreshRandomKey();
    } else {
        report(ERR_BAD_PARITY_FLAG);
    }
}

// The text is kept even when it is refused. The checks run in the order text, handle, flag,
// parity, and the first to fail is the one reported. The instance changes only after the last of
// them.
void TarnwellCore::setCipherKey(std::string_view text) {
    cipherKey_ = SecretText(text);
    const ParsedKey parsed = parseKey(text);
    if (parsed.status != MV_OK) {
        report(parsed.status);
        return;
    }
    if (handle_ == MV_NO_HANDLE) {
        report(ERR_BAD_HANDLE);
        return;
    }
    if (parityCheck_ != 0 && parityCheck_ != 1) {
        report(ERR_BAD_PARITY_FLAG);
        return;
    }
    // With the check off, a key of wrong parity is loaded just as it was given, since parsed.bytes
    // come from the original text and not from the corrected one.
    if (parityCheck_ == 1 && !parsed.oddParity) {
        report(ERR_KEY_PARITY);
        return;
    }
    instance_.key = textOfBytes(parsed.bytes);
    instance_.keySet = true;
    report(MV_OK);
}

void TarnwellCore::setInitVector(std::string_view text) {
    initVector_ = SecretText(text);
    const ParsedKey parsed = parseKey(text);
    if (parsed.status != MV_OK) {
        // The vector is parsed by the key's rule, so a short one has to be given the vector's own
        // code. Its parity is not looked at.
        report(parsed.status == ERR_KEY_TOO_SHORT ? ERR_IV_TOO_SHORT : parsed.status);
        return;
    }
    if (handle_ == MV_NO_HANDLE) {
        report(ERR_BAD_HANDLE);
        return;
    }
    instance_.iv.value = parsed.bytes;
    // The chain restarts too, so the next buffer or string begins from the new vector and not
    // where the last call ended.
    instance_.chain.value = parsed.bytes;
    instance_.ivSet = true;
    report(MV_OK);
}

void TarnwellCore::setRandomKey(std::string_view text) {
    randomKey_ = SecretText(text);
}

// Takes the chain back to the initial vector, so that the next buffer or string starts a new
// sequence. Without a vector it changes nothing and still returns MV_OK.
int TarnwellCore::reset() {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    if (instance_.ivSet) {
        instance_.chain.value = instance_.iv.value;
    }
    return MV_OK;
}

// The checks the transforms share, in the control's order: a key, a vector outside ECB, a
// feedback width that makes whole units.
int TarnwellCore::readyToTransform() const {
    if (!instance_.keySet) {
        return ERR_KEY_NOT_SET;
    }
    if (instance_.mode != MV_MODE_ECB && !instance_.ivSet) {
        return ERR_IV_NOT_SET;
    }
    // Tested again here because the mode can change after a width was accepted, and instanceMode
    // leaves the width alone.
    if (mv_is_feedback_mode(instance_.mode) && !mv_is_feedback_width(instance_.blockBits)) {
        return ERR_BAD_BLOCK_SIZE;
    }
    return MV_OK;
}

// A feedback width of 8 bits gives units of 1 byte, one of 64 gives 8. The other modes use whole
// blocks.
int TarnwellCore::unitBytes() const {
    return mv_is_feedback_mode(instance_.mode) ? instance_.blockBits / 8 : MV_BLOCK_BYTES;
}

// Runs the records through a cipher that starts where the instance's chain stands, then moves
// the chain on by the units the records transformed.
int TarnwellCore::runRecords(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t size) {
    const bool chained = instance_.mode != MV_MODE_ECB;
    const SecretText chainText = textOfBytes(instance_.chain.value);
    OpenCipher open;
    // The cipher lasts for this call only and takes its chaining state with it, so instance_.chain
    // is what joins one call to the next. ECB has no chain and passes null.
    int status = mv_cipher_open(&open.cipher, instance_.mode,
                                mv_is_feedback_mode(instance_.mode) ? instance_.blockBits : 64,
                                instance_.bufferSize, 0, instance_.key.c_str(),
                                chained ? chainText.c_str() : nullptr);
    if (status == MV_OK) {
        status = direction == Direction::Encrypt ? mv_cipher_encrypt(open.cipher, out, in, size)
                                                 : mv_cipher_decrypt(open.cipher, out, in, size);
    }
    // After a failure the chain stays where it was, so the same data can be tried again from the
    // same point.
    if (status == MV_OK && chained) {
        advanceChain(direction, in, out, size);
    }
    return status;
}

// The chaining value after `size` bytes: each transformed unit shifts into it what the mode
// feeds back (the cipher text in CBC and CFB, the key stream in OFB).
void TarnwellCore::advanceChain(Direction direction, const std::uint8_t* in,
                                const std::uint8_t* out, std::size_t size) {
    const auto unit = static_cast<std::size_t>(unitBytes());
    const auto record = static_cast<std::size_t>(instance_.bufferSize);
    auto& chain = instance_.chain.value;
    // Units are counted within each record, so bytes left at a record's end do not reach the
    // chain. With records of 20 and units of 8, bytes 16 to 19 are passed over and the next record
    // starts at 20. The step must not be 0, which the callers rule out beforehand.
    for (std::size_t start = 0; start < size; start += record) {
        const std::size_t units = std::min(record, size - start) / unit;
        for (std::size_t u = 0; u < units; ++u) {
            const std::size_t at = start + u * unit;
            // Drops the oldest unit and makes room at the end. With units of 1 byte, bytes 1 to 7
            // move to 0 to 6 and the new one goes to 7. With units of 8 nothing moves and the
            // whole chain is replaced.
            std::memmove(chain.data(), chain.data() + unit, chain.size() - unit);
            std::uint8_t* fed = chain.data() + chain.size() - unit;
            for (std::size_t i = 0; i < unit; ++i) {
                const std::uint8_t cipherText =
                    direction == Direction::Encrypt ? out[at + i] : in[at + i];
                // Input XOR output is the key stream in both directions. It needs both buffers
                // after the transform, so the two must not share memory.
                fed[i] = instance_.mode == MV_MODE_OFB
                             ? static_cast<std::uint8_t>(in[at + i] ^ out[at + i])
                             : cipherText;
            }
        }
    }
}

int TarnwellCore::transformBuffer(Direction direction, const std::vector<std::uint8_t>* data,
                                  std::vector<std::uint8_t>& result) {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    if (data == nullptr) {
        return post(ERR_NO_SOURCE);
    }
    if (const int status = readyToTransform(); status != MV_OK) {
        return post(status);
    }
    // runRecords must not be reached with size 0, because advanceChain walks the data in steps of
    // it.
    if (instance_.bufferSize == 0) {
        return post(ERR_NO_BUFFER);
    }
    std::vector<std::uint8_t> out(data->size());
    if (const int status = runRecords(direction, data->data(), out.data(), data->size());
        status != MV_OK) {
        // The output may be partly written by now, so it is wiped before its memory is released.
        // The caller's result is assigned on success alone.
        wipeHeld(out);
        return post(status);
    }
    result = std::move(out);
    return MV_OK;
}

// Transforms one record from the start of the text and no more. The size checks come before those
// of key and vector, the reverse of transformBuffer.
int TarnwellCore::transformString(Direction direction, std::string_view text, std::string& result) {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    if (instance_.bufferSize == 0) {
        return post(ERR_NO_BUFFER);
    }
    const auto record = static_cast<std::size_t>(instance_.bufferSize);
    if (text.size() < record) {
        return post(ERR_SOURCE_TOO_SHORT);
    }
    if (const int status = readyToTransform(); status != MV_OK) {
        return post(status);
    }
    if (!instance_.workBuffer) {
        return post(ERR_NO_MEMORY);
    }
    // Starts as a copy so that what follows the first record comes through unchanged: with a
    // record of 16, bytes 16 to 19 of a 20-byte text are returned as they were.
    std::string out(text);
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    if (const int status =
            runRecords(direction, in, reinterpret_cast<std::uint8_t*>(out.data()), record);
        status != MV_OK) {
        wipeHeld(out);
        return post(status);
    }
    result = std::move(out);
    return MV_OK;
}

// Neither reads nor moves the chain, so a message does not depend on earlier calls and can come
// between two buffers without disturbing them. No buffer size is needed.
int TarnwellCore::transformMessage(Direction direction, const std::vector<std::uint8_t>& data,
                                   std::vector<std::uint8_t>& result) {
    if (handle_ == MV_NO_HANDLE) {
        return ERR_BAD_HANDLE;
    }
    if (const int status = readyToTransform(); status != MV_OK) {
        return post(status);
    }
    const bool chained = instance_.mode != MV_MODE_ECB;
    const SecretText ivText = textOfBytes(instance_.iv.value);
    OpenStream open;
    int status = mv_stream_open(
        &open.stream, direction == Direction::Encrypt ? MV_ENCRYPT : MV_DECRYPT, instance_.mode,
        mv_is_feedback_mode(instance_.mode) ? instance_.blockBits : 64, MV_PADDING_DEFAULT, 0, 0,
        instance_.key.c_str(), chained ? ivText.c_str() : nullptr);
    std::vector<std::uint8_t> out(MV_STREAM_ROOM(data.size(), 0));
    std::size_t written = 0;
    std::size_t tail = 0;
    if (status == MV_OK) {
        status = mv_stream_update(open.stream, out.data(), out.size(), &written, data.data(),
                                  data.size());
    }
    if (status == MV_OK) {
        // The last output goes directly behind what update wrote, and the room left shrinks by the
        // same amount.
        status = mv_stream_final(open.stream, out.data() + written, out.size() - written, &tail);
    }
    if (status != MV_OK) {
        wipeHeld(out);
        return post(status);
    }
    // Cuts the buffer from the room reserved to the bytes produced: 16 written and a tail of 8
    // leave 24.
    out.resize(written + tail);
    result = std::move(out);
    return MV_OK;
}

int TarnwellCore::weakKey(std::string_view text, bool& weak) {
    const SecretText held = heldUntilZero(text);
    const int answer = mv_key_is_weak(held.c_str());
    // The library answers 0 or 1, and any other value is an error code. In that case weak is left
    // untouched.
    if (answer != 0 && answer != 1) {
        return post(answer);
    }
    weak = answer == 1;
    return MV_OK;
}

// Works on the text alone, without a handle or the loaded key. On failure result keeps what it
// had.
int TarnwellCore::setKeyParity(std::string_view text, SecretText& result) {
    const SecretText held = heldUntilZero(text);
    SecretText withParity(std::string_view{}, MV_KEY_TEXT_SIZE);
    if (const int status = mv_key_set_parity(withParity.data(), held.c_str()); status != MV_OK) {
        return post(status);
    }
    result = SecretText(std::string_view(withParity.c_str(), MV_KEY_TEXT_LENGTH));
    return MV_OK;
}

// Writes two lowercase digits a byte with no separators: the bytes 10 and 255 give "0aff".
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Blanks may stand between bytes but not inside one: "0a ff" gives two bytes, while "0 a" is
// refused. Empty text is valid and gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (const char c : text) {
        if (isBlank(c) && high < 0) {
            continue;
        }
        const int value = digitValue(c);
        if (value < 0) {
            return std::nullopt;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    // A first digit still waiting for its partner means the number of digits was odd.
    if (high >= 0) {
        return std::nullopt;
    }
    return bytes;
}

namespace {

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t Base64LineLength = 64;

int base64Value(char c) {
    const char* found = std::strchr(Base64Digits, c);
    // strchr also finds the terminating zero of the table, so a zero byte has to be excluded
    // separately.
    return c != '\0' && found != nullptr ? static_cast<int>(found - Base64Digits) : -1;
}

}  // namespace

std::string base64Of(const std::vector<std::uint8_t>& bytes) {
    std::string digits;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            // Missing bytes count as zero, so that a short last group still fills 24 bits.
            group = group << 8 | (i < count ? bytes[at + i] : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // A group of n bytes gives n + 1 digits and is filled up with '='. The single byte
            // 0x4D becomes "TQ==".
            digits += i <= count ? Base64Digits[(group >> (18 - 6 * i)) & 63] : '=';
        }
    }
    std::string text;
    // Every line ends in a newline, the last one too. A full line of 64 digits holds 48 bytes, and
    // empty input gives empty text.
    for (std::size_t at = 0; at < digits.size(); at += Base64LineLength) {
        text.append(digits, at, Base64LineLength);
        text += '\n';
    }
    return text;
}

// Blanks are dropped wherever they stand, unlike in bytesOfHex, so lines may be broken at any
// point. What remains must come in groups of four.
std::optional<std::vector<std::uint8_t>> bytesOfBase64(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (!isBlank(c)) {
            digits += c;
        }
    }
    if (digits.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < digits.size(); at += 4) {
        const bool last = at + 4 == digits.size();
        std::size_t padding = 0;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = digits[at + i];
            // Padding is accepted only at the end of the last group, as its fourth digit or its
            // third and fourth. "TQ==" passes, but in "TQ=A" the '=' is treated as a digit and
            // refused.
            if (c == '=' && last && i >= 2 && (i == 3 || digits[at + 3] == '=')) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int value = base64Value(c);
            if (value < 0 || padding != 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Each '=' takes one byte off the group: "TQ==" makes the group 0x4D0000, of which only
        // 0x4D is kept.
        for (std::size_t i = 0; i < 3 - padding; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * i)));
        }
    }
    return bytes;
}

}  // namespace morvane::com
