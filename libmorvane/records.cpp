// Batches of records: each record one stream of its own (its chain from its vector, the tail
// rule at its end), all of them from one key. Records are taken in groups and stepped unit by
// unit side by side: at each step the next unit of every record still running goes to the
// engine as one batch of independent blocks, so that the bitsliced kernels carry the serial
// modes too. When too few records are left in a group for a batch to pay, each finishes on the
// serial path from where it stands.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/block_batches.hpp"
#include "engine/key_forms.hpp"
#include "engine/record_rule.hpp"
#include "libmorvane/c_edge.hpp"
#include "libmorvane/cipher_record.hpp"
#include "libmorvane/padding.hpp"
#include "libmorvane/stream_settings.hpp"
#include "morvane/cipher.h"
#include "secret/secret.hpp"

namespace morvane::api {
namespace {

constexpr std::size_t BlockBytes = MV_BLOCK_BYTES;
// Records stepped side by side: a few kernel batches, small enough to stay in the cache.
constexpr std::size_t GroupRecords = 2 * static_cast<std::size_t>(BlockBatches::MaxBatchBlocks);
// Fewer records than this left in a group finish one by one.
constexpr std::size_t SideBySideFrom = BlockBatches::SlicedFrom;

// The bytes of the unit that ends the record (a partial unit made whole, or the padding block),
// and its result.
using TailUnit = std::array<std::uint8_t, BlockBytes>;

// One record in flight.
struct Lane {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::size_t whole;     // whole units of `in`
    std::size_t units;     // whole, and one more when a tail unit follows them
    std::size_t tailKeep;  // bytes of the tail unit's result that the record keeps
    Block chain;           // CBC's last cipher block, CFB's and OFB's register
    TailUnit tailIn;
    TailUnit tailOut;
    mv_record* record;
};

using Lanes = std::vector<Lane>;

std::uint64_t load64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void store64(std::uint8_t* bytes, std::uint64_t value) {
    std::memcpy(bytes, &value, sizeof value);
}

// Takes `fed` (unit bytes) into the shift register, as CFB-k and OFB-k feed it.
void shiftIn(Block& chain, const std::uint8_t* fed, std::size_t unit) {
    if (unit < BlockBytes) {
        std::memmove(chain.data(), chain.data() + unit, BlockBytes - unit);
    }
    std::memcpy(chain.data() + BlockBytes - unit, fed, unit);
}

// A record's vector: its own bytes, its own text, or the call's text. 0 or the record's code.
int vectorOf(const mv_record& record, const StreamSettings& settings, const char* sharedText,
             Block& vector) {
    if (record.iv != nullptr) {
        std::memcpy(vector.data(), record.iv, BlockBytes);
        return MV_OK;
    }
    const char* text = record.iv_text != nullptr ? record.iv_text : sharedText;
    if (text == nullptr) {
        vector = {};
        return settings.cipher.mode == MV_MODE_ECB ? MV_OK : ERR_NO_IV;
    }
    return parseVector(text, vector, TextRule::Exact);
}

class Batch {
  public:
    Batch(CipherRecord& cipher, const StreamSettings& settings)
        : context_(cipher.context()),
          settings_(settings),
          unit_(settings.cipher.unit()),
          encrypt_(settings.direction == Direction::Encrypt),
          mode_(settings.cipher.mode) {
        context_.encrypting = encrypt_ ? 1 : 0;
    }

    // Checks a record and, when it can run, adds it to the lanes with its vector; its status
    // otherwise.
    int add(mv_record& record, const char* sharedText, Lanes& lanes) const {
        Block vector;
        if (const int code = vectorOf(record, settings_, sharedText, vector); code != MV_OK) {
            return code;
        }
        const std::size_t size = record.in_size;
        if (size != 0 && (record.in == nullptr || !rangeFits(record.in, size))) {
            return ERR_NO_SOURCE;
        }
        const bool unpadding = settings_.tail == Tail::Pkcs7 && !encrypt_;
        if (unpadding && (size == 0 || size % BlockBytes != 0)) {
            return MV_ERR_NOT_WHOLE_BLOCKS;
        }
        const std::size_t whole = size / unit_;
        const std::size_t partial = size % unit_;
        const bool padding = settings_.tail == Tail::Pkcs7 && encrypt_;
        const std::size_t output = padding ? (whole + 1) * BlockBytes : size;
        if (output > record.out_room) {
            return MV_ERR_NO_ROOM;
        }
        if (output != 0 && (record.out == nullptr || !rangeFits(record.out, output))) {
            return ERR_NO_DEST;
        }
        if (partlyOverlap(record.out, output, record.in, size)) {
            return MV_ERR_OVERLAP;
        }
        // Field by field in place: a whole Lane built aside and copied in stalls on the copy.
        Lane& lane = lanes.emplace_back();
        lane.in = record.in;
        lane.out = record.out;
        lane.whole = whole;
        lane.units = whole;
        lane.chain = vector;
        lane.record = &record;
        if (padding) {
            if (partial != 0) {  // `in` may be null for an empty record
                std::memcpy(lane.tailIn.data(), record.in + whole * unit_, partial);
            }
            writePadding({lane.tailIn.data() + partial, BlockBytes - partial},
                         paddingLength(partial));
            lane.units = whole + 1;
            lane.tailKeep = BlockBytes;
        } else if (partial != 0 && settings_.tail == Tail::Stream) {
            std::memcpy(lane.tailIn.data(), record.in + whole * unit_, partial);
            lane.units = whole + 1;
            lane.tailKeep = partial;
        } else if (partial != 0 && record.out != record.in) {
            // The control's own tail: the partial unit copied as it is.
            std::memcpy(record.out + whole * unit_, record.in + whole * unit_, partial);
        }
        record.out_size = output;
        return MV_OK;
    }

    // Whether the bitsliced kernels may run: records side by side, or one long enough alone.
    static bool needsKeyMasks(const mv_record* records, std::size_t count) {
        return count >= SideBySideFrom ||
               std::any_of(records, records + count, [](const mv_record& record) {
                   return record.in_size >= static_cast<std::size_t>(BlockBatches::SlicedFrom);
               });
    }

    // Runs a group of at most GroupRecords lanes to its end.
    void run(Lanes& lanes) {
        runGroup(lanes);
        for (Lane& lane : lanes) {
            finishTail(lane);
        }
    }

  private:
    const std::uint8_t* unitIn(const Lane& lane, std::size_t step) const {
        return step < lane.whole ? lane.in + step * unit_ : lane.tailIn.data();
    }
    std::uint8_t* unitOut(Lane& lane, std::size_t step) const {
        return step < lane.whole ? lane.out + step * unit_ : lane.tailOut.data();
    }

    void runGroup(std::span<Lane> group) {
        running_.clear();
        for (Lane& lane : group) {
            if (lane.units > 0) {
                running_.push_back(&lane);
            }
        }
        std::size_t step = 0;
        if (running_.size() >= SideBySideFrom && staged_.empty()) {
            staged_.resize(BlockBytes * GroupRecords);
            results_.resize(BlockBytes * GroupRecords);
        }
        for (; running_.size() >= SideBySideFrom; ++step) {
            stepSideBySide(step);
            std::erase_if(running_, [step](const Lane* lane) { return lane->units == step + 1; });
        }
        for (Lane* lane : running_) {
            finishAlone(*lane, step);
        }
    }

    // The unit `step` of every running lane, as one batch of blocks.
    void stepSideBySide(std::size_t step) {
        const std::size_t count = running_.size();
        std::uint8_t* const blocks = staged_.data();
        const bool chained = mode_ == MV_MODE_CBC && encrypt_;
        const bool direct = mode_ == MV_MODE_ECB || mode_ == MV_MODE_CBC;
        for (std::size_t index = 0; index < count; ++index) {
            const Lane& lane = *running_[index];
            const std::uint64_t chain = load64(lane.chain.data());
            store64(blocks + index * BlockBytes,
                    direct ? load64(unitIn(lane, step)) ^ (chained ? chain : 0) : chain);
        }
        // CFB and OFB always encrypt the register.
        const bool encryptBlocks = encrypt_ || !direct;
        BlockBatches batches(context_, encryptBlocks, static_cast<int>(count));
        std::uint8_t* const results = results_.data();
        batches.crypt(blocks, BlockBytes, nullptr, results, static_cast<int>(count));
        for (std::size_t index = 0; index < count; ++index) {
            Lane& lane = *running_[index];
            const std::uint8_t* result = results + index * BlockBytes;
            std::uint8_t* out = unitOut(lane, step);
            switch (mode_) {
                case MV_MODE_ECB:
                    store64(out, load64(result));
                    break;
                case MV_MODE_CBC:
                    if (encrypt_) {
                        store64(out, load64(result));
                        store64(lane.chain.data(), load64(result));
                    } else {
                        // The cipher block read is in `blocks`: out may be where it came from.
                        const std::uint64_t read = load64(blocks + index * BlockBytes);
                        store64(out, load64(result) ^ load64(lane.chain.data()));
                        store64(lane.chain.data(), read);
                    }
                    break;
                default:
                    feedBack(lane, unitIn(lane, step), out, result);
                    break;
            }
        }
    }

    // One unit of CFB-k or OFB-k from the register's encryption `result`.
    void feedBack(Lane& lane, const std::uint8_t* in, std::uint8_t* out,
                  const std::uint8_t* result) const {
        std::array<std::uint8_t, BlockBytes> read{};
        std::memcpy(read.data(), in, unit_);
        for (std::size_t byte = 0; byte < unit_; ++byte) {
            out[byte] = static_cast<std::uint8_t>(read[byte] ^ result[byte]);
        }
        if (mode_ == MV_MODE_OFB) {
            shiftIn(lane.chain, result, unit_);
        } else {
            // CFB feeds back the cipher text: what was written when encrypting, read otherwise.
            shiftIn(lane.chain, encrypt_ ? out : read.data(), unit_);
        }
        wipeSecret(read.data(), read.size());
    }

    // The rest of a lane from unit `step`, on the serial path.
    void finishAlone(Lane& lane, std::size_t step) {
        context_.chain = lane.chain;
        if (step < lane.whole) {
            transformUnits(context_, lane.in + step * unit_, lane.out + step * unit_,
                           lane.whole - step);
        }
        if (lane.units > lane.whole) {
            transformUnits(context_, lane.tailIn.data(), lane.tailOut.data(), 1);
        }
        lane.chain = context_.chain;
    }

    // Puts the tail unit's result in place, or checks and strips the padding.
    void finishTail(Lane& lane) const {
        mv_record& record = *lane.record;
        if (lane.units > lane.whole) {
            std::memcpy(lane.out + lane.whole * unit_, lane.tailOut.data(), lane.tailKeep);
            return;
        }
        if (settings_.tail == Tail::Pkcs7 && !encrypt_) {
            const std::span<const std::uint8_t, PaddingBlock> last(
                lane.out + record.in_size - PaddingBlock, PaddingBlock);
            const auto pad = paddingOf(last);
            if (!pad) {
                wipeSecret(lane.out, record.in_size);
                record.out_size = 0;
                record.status = MV_ERR_BAD_PADDING;
                return;
            }
            record.out_size = record.in_size - *pad;
        }
    }

    CipherContext& context_;
    const StreamSettings& settings_;
    std::size_t unit_;
    bool encrypt_;
    int mode_;
    std::vector<Lane*> running_;
    // The blocks of a step and their results, made for the first group that runs side by side.
    std::vector<std::uint8_t, SecretAllocator<std::uint8_t>> staged_;
    std::vector<std::uint8_t, SecretAllocator<std::uint8_t>> results_;
};

int transformRecords(int direction, int mode, int feedbackBits, int padding, int parityCheck,
                     const char* keyText, const char* ivText, mv_record* records,
                     std::size_t count) {
    const auto failAll = [&](int code) {
        for (std::size_t index = 0; index < count; ++index) {
            records[index].out_size = 0;
            records[index].status = code;
        }
        return code;
    };
    if (records == nullptr) {
        return count == 0 ? MV_OK : ERR_NO_DEST;
    }
    StreamSettings settings;
    settings.cipher = {mode, feedbackBits, 0, parityCheck};
    if (const int code = checkStreamSettings(direction, padding, settings); code != MV_OK) {
        return failAll(code);
    }
    // The key's checks; each record's vector is checked on its own below.
    constexpr char AnyVector[] = "0000000000000000";
    std::unique_ptr<CipherRecord> cipher;
    if (const int code =
            CipherRecord::open(settings.cipher, keyText, AnyVector, cipher, TextRule::Exact);
        code != MV_OK) {
        failAll(code);
        if (!refusedBeforeTheVector(settings.cipher, code)) {
            // A stream for a record without a vector would have refused that first.
            for (std::size_t index = 0; index < count; ++index) {
                Block vector{};
                if (vectorOf(records[index], settings, ivText, vector) == ERR_NO_IV) {
                    records[index].status = ERR_NO_IV;
                }
            }
        }
        return count == 0 ? code : records[0].status;
    }
    Batch batch(*cipher, settings);
    // A group's lanes at a time, so that they stay in the cache; they hold registers and tails
    // made of the data.
    Secret<Lanes> held;
    Lanes& lanes = held.value;
    lanes.reserve(std::min(count, GroupRecords));
    int first = MV_OK;
    const auto runAll = [&] {
        for (std::size_t start = 0; start < count; start += GroupRecords) {
            lanes.clear();
            for (std::size_t index = start; index < std::min(count, start + GroupRecords);
                 ++index) {
                mv_record& record = records[index];
                record.out_size = 0;
                record.status = batch.add(record, ivText, lanes);
            }
            batch.run(lanes);
            // While the group is still in the cache.
            for (std::size_t index = start;
                 first == MV_OK && index < std::min(count, start + GroupRecords); ++index) {
                first = records[index].status;
            }
        }
    };
    if (Batch::needsKeyMasks(records, count)) {
        const KeyFormsInUse use(cipher->keyForms());
        runAll();
    } else {
        runAll();
    }
    return first;
}

}  // namespace
}  // namespace morvane::api

extern "C" int MV_CALL mv_records_transform(int direction, int mode, int feedback_bits, int padding,
                                            int parity_check, const char* key_text,
                                            const char* iv_text, mv_record* records, size_t count) {
    return morvane::api::guarded([&]() -> int {
        return morvane::api::transformRecords(direction, mode, feedback_bits, padding, parity_check,
                                              key_text, iv_text, records, count);
    });
}
