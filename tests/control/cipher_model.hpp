// A small model of the control as a program sees it, written from the control's documented
// behaviour and sharing no code with the library: the 20 cipher instances with their settings
// and chain, the controls with their properties, Status and Fault count, and the exported
// functions. DES itself comes from OpenSSL, block by block; the four modes are chained here.
//
// The model answers each operation with what the library must answer, and keeps the state that
// a test compares with the library's after every step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane::model {

using Bytes = std::vector<std::uint8_t>;
using Block8 = std::array<std::uint8_t, 8>;

constexpr int Slots = 20;
constexpr std::int16_t NoInstance = -1;

// One DES block under OpenSSL: encrypt or decrypt.
Block8 desBlock(const Block8& key, const Block8& block, bool encrypt);

// What parsing key text gives: the status and, on success, the 8 bytes.
struct ParsedText {
    std::int16_t status = 0;
    Block8 bytes{};
};
ParsedText parseText(const std::string& text);

// ---- The instance table ----------------------------------------------------------------------

struct Instance {
    std::int16_t mode = 0;
    std::int16_t blockBits = 0;
    std::int16_t bufferSize = 0;
    bool hasWorkBuffer = false;
    bool keySet = false;
    bool ivSet = false;
    Block8 key{};
    Block8 iv{};
    Block8 chain{};
    int owner = -1;  // the model's number of the owning control
};

class InstanceTable {
  public:
    // The lowest free slot, or -1; `memoryGiven` false when the record cannot be had.
    std::int16_t allocate(int owner, bool memoryGiven = true);
    void release(std::int16_t handle);
    const Instance* find(std::int16_t handle) const;
    Instance* find(std::int16_t handle);

    std::int16_t setMode(std::int16_t handle, std::int16_t mode);
    std::int16_t setBlockSize(std::int16_t handle, std::int16_t bits);
    // `memoryGiven` false when the kernel refuses the new block for a size it could grant.
    std::int16_t setBufferSize(std::int16_t handle, std::int16_t size, bool memoryGiven = true);
    std::int16_t setInitVector(std::int16_t handle, const Block8* iv);
    std::int16_t loadKey(std::int16_t handle, const Block8* key, std::int16_t parityCheck);
    std::int16_t reset(std::int16_t handle);

    // The mode over the instance's first bufferSize bytes of `source` into `destination` (both
    // at least that long), advancing the chain; bytes after the last whole unit are untouched.
    void transform(std::int16_t handle, bool encrypting, const Bytes& source, Bytes& destination);

  private:
    std::array<std::optional<Instance>, Slots> slots_;
};

// ---- Controls and the exported functions -----------------------------------------------------

struct Control {
    bool runTime = true;
    int desMode = 0;
    std::string cipherKey;
    std::string initVector;
    std::int16_t blockSize = 64;
    std::int16_t bufferSize = 8;
    int parityCheck = 0;
    std::int16_t status = 0;
    std::int16_t handle = NoInstance;  // -1 also at design time, where it is never written
    std::size_t faults = 0;
};

// What an exported transform answered, and what the destination holds afterwards.
struct TransformOutcome {
    std::int16_t result = 0;
    Bytes destination;
};

class ControlModel {
  public:
    // A new control; its number is the model's name for it. `recordMemoryGiven` false when the
    // instance record cannot be had.
    int create(bool runTime, bool recordMemoryGiven = true);
    void destroy(int control);
    const Control& control(int number) const { return controls_.at(number); }
    const std::map<int, Control>& controls() const { return controls_; }
    const InstanceTable& instances() const { return table_; }

    void setDesMode(int control, int value);
    void setCipherKey(int control, const std::string& text);
    void setInitVector(int control, const std::string& text);
    void setBlockSize(int control, std::int16_t value);
    void setBufferSize(int control, std::int16_t value, bool memoryGiven = true);
    // True when the RandomKey text is to be renewed.
    bool setParityCheck(int control, int value);

    std::int16_t reset(std::int16_t handle);
    // `source` and `destination` hold at least the instance's bufferSize bytes, or are absent
    // (a null pointer).
    TransformOutcome transformBuffer(std::int16_t handle, bool encrypting,
                                     const std::optional<Bytes>& source,
                                     const std::optional<Bytes>& destination);
    // An absent string is a null handle, which the host reads as empty.
    TransformOutcome transformString(std::int16_t handle, bool encrypting,
                                     const std::optional<Bytes>& source,
                                     const std::optional<Bytes>& destination,
                                     bool workBufferLocks = true);

  private:
    void report(Control& control, std::int16_t status);
    // Posts a transform's failure to the owner of the instance; -1.
    std::int16_t post(const Instance& instance, std::int16_t status);

    InstanceTable table_;
    std::map<int, Control> controls_;
    int nextNumber_ = 0;
};

}  // namespace morvane::model
