// Streams: the tool's tail rules over one cipher record, for data cut into pieces of any size.
// The stream keeps a work buffer that holds, in order, the bytes already transformed but not yet
// handed out and the bytes that do not yet fill a record; every piece passes through it, so the
// caller's buffers may be the same and the record rule always sees the records one run would
// give. The work buffer holds plain text: it lives in the secret holder's own pages.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "libmorvane/c_edge.hpp"
#include "libmorvane/cipher_record.hpp"
#include "libmorvane/handles.hpp"
#include "libmorvane/padding.hpp"
#include "libmorvane/stream_settings.hpp"
#include "morvane/cipher.h"
#include "secret/secret.hpp"

using morvane::api::CipherRecord;
using morvane::api::Direction;
using morvane::api::guarded;
using morvane::api::HandleKind;
using morvane::api::PaddingBlock;
using morvane::api::paddingLength;
using morvane::api::paddingOf;
using morvane::api::StreamSettings;
using morvane::api::Tail;
using morvane::api::writePadding;

namespace {

// Bytes taken from the caller at a time: large enough that the control's calls dominate.
constexpr std::size_t PieceTarget = std::size_t{64} << 10;

using WorkBuffer = std::vector<std::uint8_t, morvane::SecretAllocator<std::uint8_t>>;

}  // namespace

struct mv_stream {
    std::unique_ptr<CipherRecord> cipher;
    Direction direction = Direction::Encrypt;
    Tail tail = Tail::None;
    std::size_t unit = MV_BLOCK_BYTES;
    std::size_t record = 0;  // BufferSize
    // [0, done) transformed, not yet handed out; [done, work.size()) not yet a whole record.
    // Its storage is wiped whenever it is given back.
    WorkBuffer work;
    std::size_t done = 0;
    int failure = MV_OK;  // MV_ERR_STREAM_DONE once finished, or the code that ended it

    mv_stream() = default;
    mv_stream(const mv_stream&) = delete;
    mv_stream& operator=(const mv_stream&) = delete;

    // Decrypting with pkcs7, the last block transformed waits until the end of the data is
    // known: it may be the padding.
    bool holdsLastBlock() const { return tail == Tail::Pkcs7 && direction == Direction::Decrypt; }

    // What handing out the transformed bytes would leave behind.
    std::size_t heldBack(std::size_t transformed) const {
        return holdsLastBlock() ? std::min(transformed, PaddingBlock) : 0;
    }

    // Bytes an update of `size` bytes hands out: the records it completes, less the block held.
    // SIZE_MAX for a size whose output would not fit in a size_t.
    std::size_t updateOutput(std::size_t size) const {
        const std::size_t pending = work.size() - done;  // less than a record
        // Split so that no step can wrap: pending + size % record is below two records.
        const std::size_t records = size / record + (pending + size % record) / record;
        if (records > (SIZE_MAX - done) / record) {
            return SIZE_MAX;
        }
        const std::size_t transformed = done + records * record;
        return transformed - heldBack(transformed);
    }

    int transformRecords(std::size_t from, std::size_t length) {
        cipher->transform(direction, work.data() + from, work.data() + from, length);
        return MV_OK;
    }

    // Transforms the whole records waiting and moves `done` past them.
    int transformWaiting() {
        const std::size_t whole = (work.size() - done) / record * record;
        if (whole == 0) {
            return MV_OK;
        }
        const int code = transformRecords(done, whole);
        done += whole;
        return code;
    }

    // Hands out up to `limit` of the transformed bytes that need not wait.
    std::size_t handOut(std::uint8_t* out, std::size_t limit) {
        const std::size_t ready = std::min(done - heldBack(done), limit);
        if (ready == 0) {
            return 0;  // `out` may be NULL then
        }
        std::memcpy(out, work.data(), ready);
        work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(ready));
        done -= ready;
        return ready;
    }

    int update(std::uint8_t* out, std::size_t* outSize, const std::uint8_t* in, std::size_t size) {
        // With the same buffer, what is handed out may not run ahead of what has been taken:
        // the bytes there are still to be read.
        const bool sameBuffer = out == in;
        const std::size_t piece = std::max<std::size_t>(1, PieceTarget / record) * record;
        std::size_t taken = 0;
        std::size_t written = 0;
        while (taken < size) {
            const std::size_t length = std::min(size - taken, piece);
            work.insert(work.end(), in + taken, in + taken + length);
            taken += length;
            if (const int code = transformWaiting(); code != MV_OK) {
                return code;
            }
            const std::size_t limit = sameBuffer && taken < size ? taken - written : done;
            written += handOut(out + written, limit);
        }
        written += handOut(out + written, done);
        *outSize = written;
        return MV_OK;
    }

    // The bytes final hands out, and its checks, without changing anything.
    int finalOutput(std::size_t& output) const {
        const std::size_t pending = work.size() - done;
        if (tail == Tail::Pkcs7 && direction == Direction::Encrypt) {
            output = done + pending + paddingLength(pending);
            return MV_OK;
        }
        if (holdsLastBlock() && (work.empty() || pending % PaddingBlock != 0)) {
            return MV_ERR_NOT_WHOLE_BLOCKS;
        }
        output = work.size();  // with pkcs7 decryption, at most: the padding goes
        return MV_OK;
    }

    int finish(std::uint8_t* out, std::size_t* outSize) {
        const std::size_t pending = work.size() - done;
        std::size_t keep = work.size();
        if (tail == Tail::Pkcs7 && direction == Direction::Encrypt) {
            const std::size_t pad = paddingLength(pending);
            work.resize(work.size() + pad);
            writePadding({work.data() + work.size() - pad, pad}, pad);
            keep = work.size();
        } else if (tail == Tail::Stream && pending % unit != 0) {
            // A last partial unit goes through as a whole one of its own; its first bytes stay.
            work.resize(work.size() + unit - pending % unit);
        }
        if (const int code = transformRecords(done, work.size() - done); code != MV_OK) {
            return code;
        }
        if (holdsLastBlock()) {
            const std::span<const std::uint8_t, PaddingBlock> last(
                work.data() + work.size() - PaddingBlock, PaddingBlock);
            const auto pad = paddingOf(last);
            if (!pad) {
                return MV_ERR_BAD_PADDING;
            }
            keep = work.size() - *pad;
        }
        if (keep > 0) {
            std::memcpy(out, work.data(), keep);
        }
        *outSize = keep;
        return MV_OK;
    }
};

namespace {

// What update and final check first: a live stream, somewhere to say how many bytes were
// written (0 until some are), and a stream neither finished nor failed. MV_OK, or the code.
int startCall(const mv_stream* stream, size_t* out_size) {
    if (stream == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (out_size == nullptr) {
        return ERR_NO_DEST;
    }
    *out_size = 0;
    return stream->failure;
}

// Room for `output` bytes at `out`: MV_OK, or the code.
int checkRoom(const uint8_t* out, size_t out_room, size_t output) {
    if (output > out_room) {
        return MV_ERR_NO_ROOM;
    }
    if (output != 0 && (out == nullptr || !morvane::api::rangeFits(out, output))) {
        return ERR_NO_DEST;
    }
    return MV_OK;
}

}  // namespace

extern "C" {

int MV_CALL mv_stream_open(mv_stream** stream, int direction, int mode, int feedback_bits,
                           int padding, int buffer_size, int parity_check, const char* key_text,
                           const char* iv_text) {
    if (stream == nullptr) {
        return ERR_NO_DEST;
    }
    *stream = nullptr;
    StreamSettings settings;
    settings.cipher = {mode, feedback_bits, buffer_size, parity_check};
    if (const int code = checkStreamSettings(direction, padding, settings); code != MV_OK) {
        return code;
    }
    return guarded([&]() -> int {
        auto opened = std::make_unique<mv_stream>();
        const int code = CipherRecord::open(settings.cipher, key_text, iv_text, opened->cipher,
                                            morvane::api::TextRule::Exact);
        if (code != MV_OK) {
            return code;
        }
        opened->direction = settings.direction;
        opened->tail = settings.tail;
        opened->unit = settings.cipher.unit();
        opened->record = static_cast<std::size_t>(settings.cipher.bufferSize);
        const std::uintptr_t token = morvane::api::addHandle(HandleKind::Stream, opened.get());
        // The table holds it now.
        *stream = reinterpret_cast<mv_stream*>(token);
        static_cast<void>(opened.release());
        return MV_OK;
    });
}

int MV_CALL mv_stream_update(mv_stream* token, uint8_t* out, size_t out_room, size_t* out_size,
                             const uint8_t* in, size_t in_size) {
    mv_stream* const stream = morvane::api::find<mv_stream>(token, HandleKind::Stream);
    if (const int code = startCall(stream, out_size); code != MV_OK) {
        return code;
    }
    if (in_size != 0 && (in == nullptr || !morvane::api::rangeFits(in, in_size))) {
        return ERR_NO_SOURCE;
    }
    const std::size_t output = stream->updateOutput(in_size);
    if (const int code = checkRoom(out, out_room, output); code != MV_OK) {
        return code;
    }
    if (out != nullptr && in != nullptr && morvane::api::partlyOverlap(out, output, in, in_size)) {
        return MV_ERR_OVERLAP;
    }
    if (in_size == 0) {
        return MV_OK;
    }
    const int code = guarded([&]() -> int { return stream->update(out, out_size, in, in_size); });
    if (code != MV_OK) {
        *out_size = 0;
        stream->failure = code;
    }
    return code;
}

int MV_CALL mv_stream_final(mv_stream* token, uint8_t* out, size_t out_room, size_t* out_size) {
    mv_stream* const stream = morvane::api::find<mv_stream>(token, HandleKind::Stream);
    if (const int code = startCall(stream, out_size); code != MV_OK) {
        return code;
    }
    std::size_t output = 0;
    if (const int code = stream->finalOutput(output); code != MV_OK) {
        stream->failure = code;
        return code;
    }
    if (const int code = checkRoom(out, out_room, output); code != MV_OK) {
        return code;
    }
    const int code = guarded([&]() -> int { return stream->finish(out, out_size); });
    if (code != MV_OK) {
        *out_size = 0;
    }
    stream->failure = code == MV_OK ? MV_ERR_STREAM_DONE : code;
    return code;
}

void MV_CALL mv_stream_close(mv_stream* token) {
    delete static_cast<mv_stream*>(
        morvane::api::removeHandle(reinterpret_cast<std::uintptr_t>(token), HandleKind::Stream));
}

}  // extern "C"
