/*
 * Works out, in plain data, what a DES control would answer: a status, a fault count, a returned
 * code and the transformed bytes. Property setters reach a control by number and store the value
 * before judging it; at run time the code returned by the instance table goes through report into
 * the control's status. Transforms come in by instance handle, check that instance's state and
 * then chain desBlock calls over the data. The chain lives in the instance, so one transform
 * continues where the last one stopped. Memory refusals arrive as arguments, because the model
 * takes no kernel memory itself.
 */
#include "tests/control/cipher_model.hpp"

#include <openssl/des.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace morvane::model {
namespace {

// The codes as the control documents them.
enum Code : std::int16_t {
    // Matches the zero that ParsedText, Control and TransformOutcome start with, so parseText can
    // return its bytes as a success without setting a status.
    Ok = 0,
    BadMode = 100,
    NoIv = 101,
    // Answers a null key pointer in loadKey; a transform tried before a key was loaded gives 115
    // instead.
    NoKey = 102,
    NoSource = 103,
    NoDestination = 104,
    NoBuffer = 105,
    BadParityFlag = 106,
    BadBlockSize = 107,
    KeyTooShort = 108,
    KeyNotHex = 109,
    // parseText gives this for vector text as well, and setInitVector turns it into 110.
    IvTooShort = 110,
    NoMemory = 111,
    KeyParity = 112,
    // Covers both a full table and a refused instance record, since allocate answers -1 for
    // either.
    NoSlot = 113,
    BadHandle = 114,
    KeyNotSet = 115,
    IvNotSet = 116,
    SourceTooShort = 117,
};

// What the kernel grants at most; a negative size widened with its sign asks for more.
constexpr std::int64_t LargestBlock = 0x00FF0000;

int hexValue(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61), which gives 10.
    const char lower = static_cast<char>(character | 0x20);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

// Each DES key byte carries a parity bit, so a valid byte has an odd number of ones: 0x01 passes,
// 0x03 does not.
bool oddParityThroughout(const Block8& key) {
    return std::all_of(key.begin(), key.end(),
                       [](std::uint8_t byte) { return std::popcount(byte) % 2 == 1; });
}

bool isFeedback(std::int16_t mode) {
    return mode == 2 || mode == 3;
}

// Whole bytes only, 8 to 64 bits. The 0 that a new instance starts with fails here, so a feedback
// mode is refused with 107 until a width has been set.
bool isFeedbackWidth(std::int16_t bits) {
    return bits >= 8 && bits <= 64 && bits % 8 == 0;
}

// The checks that buffer and string transforms share once their own have passed: a key, a
// vector outside ECB and, in CFB and OFB, a feedback width to count units by.
std::int16_t cipherStateFailure(const Instance& instance) {
    // The order decides which code is seen when several things are missing: with no key and no
    // vector in CBC the answer is 115, not 116.
    if (!instance.keySet) {
        return KeyNotSet;
    }
    if (instance.mode != 0 && !instance.ivSet) {
        return IvNotSet;
    }
    if (isFeedback(instance.mode) && !isFeedbackWidth(instance.blockBits)) {
        return BadBlockSize;
    }
    return Ok;
}

// FIPS 81 CFB-k and OFB-k, k = unit bytes, over `units` units. The input register I starts as
// the chain; each unit encrypts I to O, combines the unit's bytes with the leftmost k bytes of
// O, and shifts I left by k bytes, feeding in the cipher text (CFB) or those bytes of O (OFB).
void feedbackMode(Instance& instance, bool cipherFeedback, bool encrypting, const Bytes& source,
                  Bytes& destination, int unit, int units) {
    Block8 input = instance.chain;
    for (int index = 0; index < units; ++index) {
        // The block cipher runs forwards even when decrypting, because both directions need the
        // same key stream to XOR with.
        const Block8 output = desBlock(instance.key, input, true);
        Block8 next{};
        // Moves the register left by one unit; with a unit of 3, bytes 3 to 7 land in 0 to 4 and
        // the loop fills 5 to 7. With a unit of 8 nothing is copied and the register is wholly
        // replaced.
        std::copy(input.begin() + unit, input.end(), next.begin());
        for (int offset = 0; offset < unit; ++offset) {
            const std::size_t at = static_cast<std::size_t>(index * unit + offset);
            const std::uint8_t in = source[at];
            const std::uint8_t out = in ^ output[offset];
            destination[at] = out;
            // CFB feeds back cipher text in both directions, which is the byte just produced when
            // encrypting and the byte just read when decrypting.
            const std::uint8_t cipherByte = encrypting ? out : in;
            next[8 - unit + offset] = cipherFeedback ? cipherByte : output[offset];
        }
        input = next;
    }
    // Keeping the register lets the next call carry on the same stream; setting the vector or a
    // reset puts it back to the start.
    instance.chain = input;
}

}  // namespace

Block8 desBlock(const Block8& key, const Block8& block, bool encrypt) {
    DES_cblock keyBlock;
    std::copy(key.begin(), key.end(), keyBlock);
    DES_key_schedule schedule;
    // The unchecked call accepts wrong parity and weak keys alike; parity is judged in loadKey,
    // and only when the control asks for it.
    DES_set_key_unchecked(&keyBlock, &schedule);
    DES_cblock in;
    DES_cblock out;
    std::copy(block.begin(), block.end(), in);
    DES_ecb_encrypt(&in, &out, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    Block8 result;
    std::copy(out, out + 8, result.begin());
    return result;
}

ParsedText parseText(const std::string& text) {
    // An embedded NUL ends the text as it would a C string. Without one, find gives npos and the
    // minimum falls back to the full size.
    const std::size_t length = std::min(text.find('\0'), text.size());
    if (length < 16) {
        return {KeyTooShort, {}};
    }
    ParsedText parsed;
    // Only the first 16 characters count, and longer text is accepted with its tail ignored.
    for (std::size_t position = 0; position < 16; ++position) {
        const int value = hexValue(text[position]);
        if (value < 0) {
            return {KeyNotHex, {}};
        }
        // The even position supplies the high half and the odd one the low half: "3A" gives 0x30,
        // then 0x30 | 0x0A = 0x3A.
        parsed.bytes[position / 2] = static_cast<std::uint8_t>(
            parsed.bytes[position / 2] | (position % 2 == 0 ? value << 4 : value));
    }
    return parsed;
}

// ---- InstanceTable ---------------------------------------------------------------------------

std::int16_t InstanceTable::allocate(int owner, bool memoryGiven) {
    for (std::int16_t slot = 0; slot < Slots; ++slot) {
        if (!slots_[slot]) {
            // A refused record ends the search with the slot still free, so a later creation can
            // take the same handle.
            if (!memoryGiven) {
                return NoInstance;
            }
            // Starts from a fresh record, so no key, vector or size survives from the slot's
            // previous owner. Its buffer size is 0 even though the control's own property starts
            // at 8.
            slots_[slot] = Instance{};
            slots_[slot]->owner = owner;
            return slot;
        }
    }
    return NoInstance;
}

// Ignores handles outside the table, so destroy may pass the -1 of a control that never got an
// instance.
void InstanceTable::release(std::int16_t handle) {
    if (handle >= 0 && handle < Slots) {
        slots_[handle].reset();
    }
}

const Instance* InstanceTable::find(std::int16_t handle) const {
    if (handle < 0 || handle >= Slots || !slots_[handle]) {
        return nullptr;
    }
    return &*slots_[handle];
}

Instance* InstanceTable::find(std::int16_t handle) {
    // as_const selects the const overload; without it this function would call itself without end.
    // Casting the const away is valid because the table here is not const.
    return const_cast<Instance*>(std::as_const(*this).find(handle));
}

std::int16_t InstanceTable::setMode(std::int16_t handle, std::int16_t mode) {
    Instance* instance = find(handle);
    if (instance == nullptr) {
        return BadHandle;
    }
    // Stored without a range check, as setDesMode has already turned away values above 3. The key,
    // vector, chain and block size stay as they were.
    instance->mode = mode;
    return Ok;
}

std::int16_t InstanceTable::setBlockSize(std::int16_t handle, std::int16_t bits) {
    Instance* instance = find(handle);
    if (instance == nullptr) {
        return BadHandle;
    }
    const bool accepted =
        isFeedback(instance->mode) ? bits >= 8 && bits <= 64 && bits % 8 == 0 : bits == 64;
    // A refused width still changes the instance: 12 bits in CFB returns 107 and leaves 64, so
    // later transforms run with 8-byte units.
    instance->blockBits = accepted ? bits : 64;
    return accepted ? Ok : BadBlockSize;
}

std::int16_t InstanceTable::setBufferSize(std::int16_t handle, std::int16_t size,
                                          bool memoryGiven) {
    Instance* instance = find(handle);
    if (instance == nullptr) {
        return BadHandle;
    }
    // The old buffer goes first, whatever follows.
    instance->hasWorkBuffer = false;
    if (size < 0 || size > LargestBlock || !memoryGiven) {
        // No size either, so that no transform runs over the size the program asked for.
        instance->bufferSize = 0;
        // Later transforms find size 0 and answer 105, not 111.
        return NoMemory;
    }
    instance->hasWorkBuffer = true;
    // Size 0 is accepted here with a status of 0, but a transform over it is then refused with
    // 105.
    instance->bufferSize = size;
    return Ok;
}

std::int16_t InstanceTable::setInitVector(std::int16_t handle, const Block8* iv) {
    Instance* instance = find(handle);
    if (instance == nullptr) {
        return BadHandle;
    }
    if (iv == nullptr) {
        return NoIv;
    }
    instance->iv = *iv;
    // The chain restarts at the new vector, dropping whatever earlier transforms left in it.
    instance->chain = *iv;
    instance->ivSet = true;
    return Ok;
}

std::int16_t InstanceTable::loadKey(std::int16_t handle, const Block8* key,
                                    std::int16_t parityCheck) {
    Instance* instance = find(handle);
    if (instance == nullptr) {
        return BadHandle;
    }
    if (parityCheck != 0 && parityCheck != 1) {
        return BadParityFlag;
    }
    if (key == nullptr) {
        return NoKey;
    }
    if (parityCheck == 1 && !oddParityThroughout(*key)) {
        return KeyParity;
    }
    // Reached only after the checks pass, so a refused key leaves the previous one in force. The
    // chain is not restarted by a new key.
    instance->key = *key;
    instance->keySet = true;
    return Ok;
}

std::int16_t InstanceTable::reset(std::int16_t handle) {
    Instance* instance = find(handle);
    if (instance == nullptr) {
        return BadHandle;
    }
    // Without a vector there is nothing to return to, and the call still succeeds.
    if (instance->ivSet) {
        instance->chain = instance->iv;
    }
    return Ok;
}

void InstanceTable::transform(std::int16_t handle, bool encrypting, const Bytes& source,
                              Bytes& destination) {
    // The handle must name a live instance, as there is no null check; both transform functions of
    // ControlModel look it up first.
    Instance& instance = *find(handle);
    const int count = instance.bufferSize;
    if (isFeedback(instance.mode)) {
        if (!isFeedbackWidth(instance.blockBits)) {
            return;  // no feedback width: nothing to count units by
        }
        const int unit = instance.blockBits / 8;
        feedbackMode(instance, instance.mode == 2, encrypting, source, destination, unit,
                     count / unit);
        return;
    }
    const bool chained = instance.mode == 1;
    // Integer division drops a partial block: a size of 20 transforms 16 bytes and leaves the last
    // 4 of the destination alone.
    for (int block = 0; block < count / 8; ++block) {
        Block8 in;
        std::copy_n(source.begin() + block * 8, 8, in.begin());
        Block8 out;
        if (chained && encrypting) {
            Block8 mixed;
            for (int index = 0; index < 8; ++index) {
                mixed[index] = in[index] ^ instance.chain[index];
            }
            out = desBlock(instance.key, mixed, true);
            instance.chain = out;
        } else if (chained) {
            out = desBlock(instance.key, in, false);
            for (int index = 0; index < 8; ++index) {
                out[index] ^= instance.chain[index];
            }
            // Set after the XOR, which still needs the previous cipher block; the next block needs
            // this one.
            instance.chain = in;
        } else {
            out = desBlock(instance.key, in, encrypting);
        }
        std::copy(out.begin(), out.end(), destination.begin() + block * 8);
    }
}

// ---- ControlModel ----------------------------------------------------------------------------

void ControlModel::report(Control& control, std::int16_t status) {
    control.status = status;
    if (status != Ok) {
        ++control.faults;
    }
}

// Gives the caller -1 and leaves the actual code in the owner's status. An unknown handle cannot
// come this way, having no owner, so the transforms return 114 directly.
std::int16_t ControlModel::post(const Instance& instance, std::int16_t status) {
    auto owner = controls_.find(instance.owner);
    if (owner != controls_.end()) {
        report(owner->second, status);
    }
    return -1;
}

int ControlModel::create(bool runTime, bool recordMemoryGiven) {
    // Numbers are not reused after destroy, so an instance's owner number cannot come to mean a
    // later control.
    const int number = nextNumber_++;
    Control& control = controls_[number];
    control.runTime = runTime;
    // A design-time control gets no instance and keeps handle -1; its setters then change
    // properties only.
    if (runTime) {
        control.handle = table_.allocate(number, recordMemoryGiven);
        if (control.handle == NoInstance) {
            report(control, NoSlot);
        } else {
            control.status = Ok;
        }
    }
    return number;
}

void ControlModel::destroy(int number) {
    const Control& control = controls_.at(number);
    if (control.runTime) {
        // Must come before the erase, which ends the life of the control that the handle is read
        // from.
        table_.release(control.handle);
    }
    controls_.erase(number);
}

void ControlModel::setDesMode(int number, int value) {
    Control& control = controls_.at(number);
    // Stored before the check, so a refused value such as 4 still reads back as the property.
    control.desMode = value;
    if (value > 3) {
        report(control, BadMode);
        return;
    }
    if (control.runTime) {
        report(control, table_.setMode(control.handle, static_cast<std::int16_t>(value)));
    }
    if (value <= 1) {
        control.blockSize = 64;
        if (control.runTime) {
            // A second report for the same change: a control without an instance counts two faults
            // here, one for the mode and one for the size.
            report(control, table_.setBlockSize(control.handle, 64));
        }
    }
}

void ControlModel::setCipherKey(int number, const std::string& text) {
    Control& control = controls_.at(number);
    control.cipherKey = text;
    if (!control.runTime) {
        return;
    }
    const ParsedText parsed = parseText(text);
    if (parsed.status != Ok) {
        report(control, parsed.status);
        return;
    }
    // Parity is judged by the setting in force now; changing ParityCheck later does not examine a
    // loaded key again.
    report(control, table_.loadKey(control.handle, &parsed.bytes,
                                   static_cast<std::int16_t>(control.parityCheck)));
}

void ControlModel::setInitVector(int number, const std::string& text) {
    Control& control = controls_.at(number);
    control.initVector = text;
    if (!control.runTime) {
        return;
    }
    const ParsedText parsed = parseText(text);
    if (parsed.status != Ok) {
        // Only the length code has a vector form; a character that is not hexadecimal is reported
        // as 109 for keys and vectors alike.
        report(control, parsed.status == KeyTooShort ? std::int16_t{IvTooShort} : parsed.status);
        return;
    }
    report(control, table_.setInitVector(control.handle, &parsed.bytes));
}

void ControlModel::setBlockSize(int number, std::int16_t value) {
    Control& control = controls_.at(number);
    control.blockSize = value;
    if (control.runTime) {
        // The property keeps the requested value even when the table refuses it and falls back to
        // 64 bits.
        report(control, table_.setBlockSize(control.handle, value));
        return;
    }
    if (control.desMode == 0 || control.desMode == 1) {
        control.blockSize = 64;
    } else {
        // Clamps without rounding to whole bytes: 0 becomes 1, 100 becomes 64 and 12 stays 12.
        control.blockSize = std::clamp<std::int16_t>(value, 1, 64);
    }
}

void ControlModel::setBufferSize(int number, std::int16_t value, bool memoryGiven) {
    Control& control = controls_.at(number);
    control.bufferSize = value;
    if (control.runTime) {
        report(control, table_.setBufferSize(control.handle, value, memoryGiven));
    }
}

bool ControlModel::setParityCheck(int number, int value) {
    Control& control = controls_.at(number);
    control.parityCheck = value;
    if (!control.runTime) {
        return false;
    }
    // An accepted value leaves the status untouched, so an earlier failure stays visible.
    if (value > 1) {
        report(control, BadParityFlag);
        return false;
    }
    return true;
}

std::int16_t ControlModel::reset(std::int16_t handle) {
    return table_.reset(handle);
}

TransformOutcome ControlModel::transformBuffer(std::int16_t handle, bool encrypting,
                                               const std::optional<Bytes>& source,
                                               const std::optional<Bytes>& destination) {
    TransformOutcome outcome;
    outcome.destination = destination.value_or(Bytes{});
    Instance* instance = table_.find(handle);
    if (instance == nullptr) {
        outcome.result = BadHandle;
        return outcome;
    }
    // Follows a fixed order with the size last: on a new instance, with both buffers given, the
    // answer is 115 for the missing key, not 105.
    std::int16_t failure = Ok;
    if (!source) {
        failure = NoSource;
    } else if (!destination) {
        failure = NoDestination;
    } else if (const std::int16_t state = cipherStateFailure(*instance); state != Ok) {
        failure = state;
    } else if (instance->bufferSize == 0) {
        failure = NoBuffer;
    }
    if (failure != Ok) {
        outcome.result = post(*instance, failure);
        return outcome;
    }
    table_.transform(handle, encrypting, *source, outcome.destination);
    outcome.result = Ok;
    return outcome;
}

TransformOutcome ControlModel::transformString(std::int16_t handle, bool encrypting,
                                               const std::optional<Bytes>& source,
                                               const std::optional<Bytes>& destination,
                                               StringMemoryRefusal refusal) {
    TransformOutcome outcome;
    outcome.destination = destination.value_or(Bytes{});
    Instance* instance = table_.find(handle);
    if (instance == nullptr) {
        outcome.result = BadHandle;
        return outcome;
    }
    // An absent source counts as length 0, so once a size is set it is answered with 117.
    const std::size_t length = source ? source->size() : 0;
    std::int16_t failure = Ok;
    // Here the size comes first, unlike in transformBuffer: a new instance answers 105 before its
    // missing key is noticed.
    if (instance->bufferSize == 0) {
        failure = NoBuffer;
    } else if (static_cast<std::size_t>(instance->bufferSize) > length) {
        failure = SourceTooShort;
    } else if (!source) {
        failure = NoSource;
    } else if (!destination) {
        failure = NoDestination;
    } else if (const std::int16_t state = cipherStateFailure(*instance); state != Ok) {
        failure = state;
    } else if (!instance->hasWorkBuffer || refusal == StringMemoryRefusal::WorkBufferLock) {
        // Checked after the key and vector, so a refused lock shows as 111 only when the transform
        // could otherwise have run.
        failure = NoMemory;
    } else if (length > static_cast<std::size_t>(instance->bufferSize) &&
               refusal == StringMemoryRefusal::OutputBlock) {
        // An output block matters only when the source is longer than the buffer: with size 16, a
        // 40-byte string can fail here and a 16-byte one cannot. The chain has not moved yet, so a
        // repeat starts from the same place.
        failure = NoMemory;
    }
    if (failure != Ok) {
        outcome.result = post(*instance, failure);
        return outcome;
    }
    // The transformed units, then the rest of the source as it was.
    Bytes output = *source;
    // Only the first bufferSize bytes are processed: with size 16 and 40 bytes, bytes 16 to 39
    // stay as copied from the source.
    table_.transform(handle, encrypting, *source, output);
    // Replaces the old destination entirely, so its length becomes that of the source.
    outcome.destination = output;
    outcome.result = Ok;
    return outcome;
}

}  // namespace morvane::model
