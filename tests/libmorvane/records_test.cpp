// Batches of records: every record's result is what one stream of its own gives it, and for
// CBC and CFB what OpenSSL gives; each record's failure is its own; a refused setting refuses
// every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "morvane/cipher.h"
#include "tests/support/des_reference.hpp"

namespace {

using morvane::test_support::Bytes;

// A Batch owns the bytes of its records and the descriptors that point at them; a test passes the
// descriptors to mv_records_transform and then reads status, out_size and the output bytes of
// each. What they should be comes from a stream opened for the record alone, from the reference
// cipher, from the plain text that went in, or from a table of codes. Inputs and lengths are drawn
// from fixed seeds, so a failing record number means the same record on the next run. Outputs
// start filled with 0xA5, which shows whether a refused record was written to.
constexpr char Key[] = "3b3898371520f75e";
constexpr char SharedVector[] = "f1e2d3c4b5a69788";

Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Needed because a stream takes its vector as hex text while a record can carry the eight bytes.
// Each byte gives two digits, so 0x0a becomes "0a"; the third char of the buffer holds the
// terminating null.
std::string hexOf(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The bytes that Key spells in hex, for the reference cipher, which takes no text.
Bytes keyBytes() {
    return {0x3b, 0x38, 0x98, 0x37, 0x15, 0x20, 0xf7, 0x5e};
}

// One stream over the record, as the batch promises; empty with the stream's failure in `code`.
Bytes oneStream(int direction, int mode, int bits, int padding, const std::string& vector,
                const Bytes& record, int& code) {
    mv_stream* stream = nullptr;
    // An empty vector text is passed as a null pointer, which means no vector at all rather than
    // one that is too short.
    code = mv_stream_open(&stream, direction, mode, bits, padding, 0, 0, Key,
                          vector.empty() ? nullptr : vector.c_str());
    if (code != MV_OK) {
        return {};
    }
    // Room for what the update may write and, on top of it, for what the final call may add.
    Bytes out(MV_STREAM_ROOM(record.size(), 0) + MV_STREAM_ROOM(0, 0));
    std::size_t written = 0;
    std::size_t last = 0;
    code = mv_stream_update(stream, out.data(), out.size(), &written, record.data(), record.size());
    if (code == MV_OK) {
        code = mv_stream_final(stream, out.data() + written, out.size() - written, &last);
    }
    mv_stream_close(stream);
    // A failure leaves no bytes, which matches Batch::result for a record whose out_size is 0, so
    // callers can compare both without a special case.
    out.resize(code == MV_OK ? written + last : 0);
    return out;
}

// Records of the lengths given, each with room for its result, and the descriptors over them.
struct Batch {
    // The descriptors point into the three vectors above them. Resizing one of those buffers
    // leaves its descriptor dangling, and a copy of a Batch would still point at the buffers of
    // the first.
    std::vector<Bytes> inputs;
    std::vector<Bytes> outputs;
    std::vector<Bytes> vectors;
    std::vector<mv_record> records;

    Batch(const std::vector<std::size_t>& lengths, unsigned seed, bool ownVectors) {
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            inputs.push_back(randomBytes(lengths[index], seed + static_cast<unsigned>(index)));
            outputs.emplace_back(MV_RECORD_ROOM(lengths[index]), 0xA5);
            // Multiplying the seed keeps a record's vector from being the first bytes of its own
            // data: with seed 3, record 0 draws its data from seed 3 and its vector from 21.
            vectors.push_back(ownVectors ? randomBytes(8, seed * 7 + static_cast<unsigned>(index))
                                         : Bytes{});
        }
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            // A record without a vector of its own gets null and falls back on the one passed to
            // the call. The status starts at -1 and the size at 0, so what the tests read
            // afterwards has to come from the call.
            records.push_back({inputs[index].data(), inputs[index].size(), outputs[index].data(),
                               outputs[index].size(),
                               vectors[index].empty() ? nullptr : vectors[index].data(), nullptr, 0,
                               -1});
        }
    }

    // Only the first out_size bytes count as the result; the rest of the room is not looked at
    // here.
    Bytes result(std::size_t index) const {
        const mv_record& record = records[index];
        return Bytes(record.out, record.out + record.out_size);
    }
    // The vector a lone stream must be given to match the record: its own if it has one, otherwise
    // the shared one.
    std::string vectorText(std::size_t index) const {
        return vectors[index].empty() ? SharedVector : hexOf(vectors[index]);
    }
};

// Lengths around the units and blocks, empty records, and a few long ones among many short, so
// that records run side by side and the last ones alone.
std::vector<std::size_t> mixedLengths(std::size_t count) {
    std::vector<std::size_t> lengths;
    std::mt19937 generator(static_cast<unsigned>(count));
    for (std::size_t index = 0; index < count; ++index) {
        // Indexes 5, 102, 199 and so on get 3000 to 4999 bytes, the others 0 to 69. The count is
        // also the seed, so equal counts give equal lengths.
        lengths.push_back(index % 97 == 5 ? 3000 + generator() % 2000 : generator() % 70);
    }
    return lengths;
}

// Each shape runs in both directions, with and without vectors of the records' own. Lengths are
// mostly not whole blocks, so some shapes may refuse records; the stream decides what code is
// expected, and the batch has to agree on failures as well as on bytes.
TEST(RecordBatch, EveryRecordIsWhatItsOwnStreamGives) {
    const struct {
        int mode;
        int bits;
        int padding;
    } shapes[] = {
        {MV_MODE_ECB, 64, MV_PADDING_PKCS7},  {MV_MODE_ECB, 64, MV_PADDING_NONE},
        {MV_MODE_CBC, 64, MV_PADDING_PKCS7},  {MV_MODE_CBC, 64, MV_PADDING_NONE},
        {MV_MODE_CFB, 8, MV_PADDING_STREAM},  {MV_MODE_CFB, 24, MV_PADDING_STREAM},
        {MV_MODE_CFB, 64, MV_PADDING_STREAM}, {MV_MODE_CFB, 40, MV_PADDING_NONE},
        {MV_MODE_OFB, 8, MV_PADDING_STREAM},  {MV_MODE_OFB, 56, MV_PADDING_STREAM},
        {MV_MODE_OFB, 64, MV_PADDING_NONE},
    };
    for (const auto& shape : shapes) {
        for (const int direction : {MV_ENCRYPT, MV_DECRYPT}) {
            for (const bool ownVectors : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << shape.mode << "-" << shape.bits << " padding "
                             << shape.padding << (direction == MV_ENCRYPT ? " encrypt" : " decrypt")
                             << (ownVectors ? ", own vectors" : ", shared vector"));
                std::vector<std::size_t> lengths = mixedLengths(1500);
                const bool unpadding = direction == MV_DECRYPT && shape.padding == MV_PADDING_PKCS7;
                if (unpadding) {
                    // Cipher text is whole blocks; random bytes rarely unpad, and fail alike.
                    for (std::size_t& length : lengths) {
                        // Rounds up to the next whole block, and past it when already whole: 0 and
                        // 7 become 8, 8 becomes 16, 69 becomes 72. No record stays empty, which
                        // would be refused as not whole blocks.
                        length = (length / 8 + 1) * 8;
                    }
                }
                Batch batch(lengths, static_cast<unsigned>(shape.mode * 100 + shape.bits),
                            ownVectors);
                // The shared vector is passed even when the records have their own, so this also
                // checks that a record's own vector wins.
                const int code =
                    mv_records_transform(direction, shape.mode, shape.bits, shape.padding, 0, Key,
                                         SharedVector, batch.records.data(), batch.records.size());
                int firstFailure = MV_OK;
                for (std::size_t index = 0; index < lengths.size(); ++index) {
                    int expectedCode = MV_OK;
                    const Bytes expected =
                        oneStream(direction, shape.mode, shape.bits, shape.padding,
                                  batch.vectorText(index), batch.inputs[index], expectedCode);
                    ASSERT_EQ(batch.records[index].status, expectedCode) << "record " << index;
                    ASSERT_EQ(batch.result(index), expected) << "record " << index;
                    // Keeps the first failing code in the order of the records. The call has to
                    // return that one, whatever order it works through them.
                    firstFailure = firstFailure == MV_OK ? expectedCode : firstFailure;
                }
                EXPECT_EQ(code, firstFailure);
            }
        }
    }
}

// Encrypted records decrypt to themselves, in place, and CBC and CFB-8 match OpenSSL record by
// record (whole units, no padding).
TEST(RecordBatch, RoundTripsInPlaceAndMatchesOpenSsl) {
    const struct {
        int mode;
        int bits;
    } shapes[] = {{MV_MODE_CBC, 64}, {MV_MODE_CFB, 8}, {MV_MODE_CFB, 64}, {MV_MODE_OFB, 16}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << "mode " << shape.mode << "-" << shape.bits);
        std::vector<std::size_t> lengths;
        for (std::size_t index = 0; index < 700; ++index) {
            // Lengths run from 8 to 72 and start again, always multiples of 8, so each unit used
            // here, of 1, 2 or 8 bytes, divides them and no padding is needed.
            lengths.push_back(8 * (index % 9 + 1));
        }
        Batch batch(lengths, 3, true);
        ASSERT_EQ(mv_records_transform(MV_ENCRYPT, shape.mode, shape.bits, MV_PADDING_NONE, 0, Key,
                                       nullptr, batch.records.data(), batch.records.size()),
                  MV_OK);
        std::vector<Bytes> cipherTexts;
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            // The reference gets a copy because it takes the chain as writable bytes; the batch's
            // own vector is still needed for decrypting below.
            Bytes chain = batch.vectors[index];
            const Bytes key = keyBytes();
            const Bytes expected = morvane::test_support::referenceDes(
                {shape.mode, shape.bits}, std::span<const std::uint8_t, 8>(key.data(), 8),
                std::span<std::uint8_t, 8>(chain.data(), 8), true, batch.inputs[index]);
            ASSERT_EQ(batch.result(index), expected) << "record " << index;
            cipherTexts.push_back(expected);
        }
        // In place: each record's output is its input.
        std::vector<mv_record> inPlace = batch.records;
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            // The copied descriptors keep their input size and vector pointer. Without padding the
            // lengths do not change, so a room of exactly the cipher text's size is enough.
            inPlace[index].in = cipherTexts[index].data();
            inPlace[index].out = cipherTexts[index].data();
            inPlace[index].out_room = cipherTexts[index].size();
        }
        ASSERT_EQ(mv_records_transform(MV_DECRYPT, shape.mode, shape.bits, MV_PADDING_NONE, 0, Key,
                                       nullptr, inPlace.data(), inPlace.size()),
                  MV_OK);
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            // The inputs are still the plain text, since encrypting wrote to separate outputs.
            ASSERT_EQ(cipherTexts[index], batch.inputs[index]) << "record " << index;
        }
    }
}

TEST(RecordBatch, PaddedRecordsComeBack) {
    for (const int mode : {MV_MODE_ECB, MV_MODE_CBC}) {
        SCOPED_TRACE(mode);
        const std::vector<std::size_t> lengths = mixedLengths(600);
        Batch batch(lengths, 5, true);
        ASSERT_EQ(mv_records_transform(MV_ENCRYPT, mode, 64, MV_PADDING_PKCS7, 0, Key, nullptr,
                                       batch.records.data(), batch.records.size()),
                  MV_OK);
        std::vector<Bytes> plain(lengths.size());
        std::vector<mv_record> back = batch.records;
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            // The plain text is shorter than its cipher text by 1 to 8 bytes of padding, so the
            // cipher text's size is room enough; 24 bytes travel as 32 and come back as 24.
            plain[index].resize(batch.records[index].out_size);
            // The output of the first call becomes the input of the second. The same vector bytes
            // are passed again, so in CBC the round trip also needs the encrypting call to have
            // left them unchanged.
            back[index] = {batch.records[index].out,
                           batch.records[index].out_size,
                           plain[index].data(),
                           plain[index].size(),
                           batch.records[index].iv,
                           nullptr,
                           0,
                           -1};
        }
        ASSERT_EQ(mv_records_transform(MV_DECRYPT, mode, 64, MV_PADDING_PKCS7, 0, Key, nullptr,
                                       back.data(), back.size()),
                  MV_OK);
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            // The true length is known only from out_size after decrypting, so the buffer is cut
            // to it before comparing.
            ASSERT_EQ(
                Bytes(plain[index].begin(),
                      plain[index].begin() + static_cast<std::ptrdiff_t>(back[index].out_size)),
                batch.inputs[index])
                << "record " << index;
        }
    }
}

// Each row has a bad setting and the code it must give; one row has two, to fix which is reported
// first. The key of eighteen characters is all hex digits and is still expected to give
// ERR_KEY_NOT_HEX.
TEST(RecordBatch, ARefusedSettingRefusesEveryRecord) {
    const struct {
        const char* name;
        int direction, mode, bits, padding, parity;
        const char* key;
        int expected;
    } cases[] = {
        {"direction", 2, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, Key, MV_ERR_BAD_DIRECTION},
        {"mode", MV_ENCRYPT, 4, 64, MV_PADDING_DEFAULT, 0, Key, ERR_BAD_MODE},
        {"padding", MV_ENCRYPT, MV_MODE_CFB, 8, MV_PADDING_PKCS7, 0, Key,
         MV_ERR_BAD_PADDING_CHOICE},
        {"width", MV_ENCRYPT, MV_MODE_OFB, 12, MV_PADDING_DEFAULT, 0, Key, ERR_BAD_BLOCK_SIZE},
        {"width before parity flag", MV_ENCRYPT, MV_MODE_CFB, 63, MV_PADDING_DEFAULT, 2, Key,
         ERR_BAD_BLOCK_SIZE},
        {"width in CBC", MV_ENCRYPT, MV_MODE_CBC, 8, MV_PADDING_DEFAULT, 0, Key,
         ERR_BAD_BLOCK_SIZE},
        {"parity flag", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 2, Key,
         ERR_BAD_PARITY_FLAG},
        {"no key", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, nullptr, ERR_NO_KEY},
        {"key text", MV_DECRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, "0123456789abcdeq",
         ERR_KEY_NOT_HEX},
        {"key text longer than 16", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0,
         "3b3898371520f75e00", ERR_KEY_NOT_HEX},
        {"key text short", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, "3b38",
         ERR_KEY_TOO_SHORT},
        {"key parity", MV_DECRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 1, "0123456789abcdee",
         ERR_KEY_PARITY},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The empty record is there to show that having nothing to do does not spare it from the
        // refusal.
        Batch batch({8, 0, 30}, 1, true);
        EXPECT_EQ(
            mv_records_transform(row.direction, row.mode, row.bits, row.padding, row.parity,
                                 row.key, SharedVector, batch.records.data(), batch.records.size()),
            row.expected);
        for (std::size_t index = 0; index < batch.records.size(); ++index) {
            int streamCode = MV_OK;
            mv_stream* stream = nullptr;
            // A stream opened with the same settings must refuse with the same code that every
            // record now carries.
            streamCode = mv_stream_open(&stream, row.direction, row.mode, row.bits, row.padding, 0,
                                        row.parity, row.key, SharedVector);
            mv_stream_close(stream);
            EXPECT_EQ(batch.records[index].status, streamCode);
            EXPECT_EQ(batch.records[index].out_size, 0u);
            // The whole room is compared, so a single byte written to a refused record would show.
            EXPECT_EQ(batch.outputs[index], Bytes(batch.outputs[index].size(), 0xA5));
        }
    }
    // A null array is an error only when the count says there are records in it; with a count of 0
    // the call succeeds.
    EXPECT_EQ(mv_records_transform(MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, Key,
                                   SharedVector, nullptr, 3),
              ERR_NO_DEST);
    EXPECT_EQ(mv_records_transform(MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, Key,
                                   SharedVector, nullptr, 0),
              MV_OK);
}

TEST(RecordBatch, AFailingRecordFailsAloneWithItsOwnCode) {
    // With pkcs7, 24 bytes become 32, the size that good records must report.
    std::vector<std::size_t> lengths(100, 24);
    Batch batch(lengths, 9, true);
    Bytes overlapping(40);
    const struct {
        std::size_t index;
        int expected;
        // The lambdas below capture nothing, so they convert to plain function pointers; the
        // buffer for the overlap case is handed in as an argument instead.
        void (*spoil)(mv_record&, Bytes&);
    } cases[] = {
        {3, MV_ERR_NO_ROOM, [](mv_record& r, Bytes&) { r.out_room = 31; }},
        {10, ERR_NO_SOURCE, [](mv_record& r, Bytes&) { r.in = nullptr; }},
        {11, ERR_NO_DEST, [](mv_record& r, Bytes&) { r.out = nullptr; }},
        {12, MV_ERR_OVERLAP,
         [](mv_record& r, Bytes& room) {
             // Input covers bytes 0 to 23 of the buffer and output starts at byte 1. The room of
             // 39 ends exactly at the buffer's 40 bytes and exceeds the 32 needed, so the overlap
             // is the only thing wrong.
             r.in = room.data();
             r.out = room.data() + 1;
             r.out_room = 39;
         }},
        {20, ERR_IV_TOO_SHORT,
         [](mv_record& r, Bytes&) {
             // The batch gave each record a binary vector; it is cleared so that the text is the
             // one in use.
             r.iv = nullptr;
             r.iv_text = "f1e2d3";
         }},
        {21, MV_ERR_IV_NOT_HEX,
         [](mv_record& r, Bytes&) {
             r.iv = nullptr;
             r.iv_text = "f1e2d3c4b5a6978z";
         }},
        {22, ERR_NO_IV, [](mv_record& r, Bytes&) { r.iv = nullptr; }},
        {23, MV_ERR_IV_NOT_HEX,
         [](mv_record& r, Bytes&) {
             r.iv = nullptr;
             // Eighteen hex digits: a text longer than the vector is refused as not hex, not cut
             // to sixteen.
             r.iv_text = "f1e2d3c4b5a69788ff";
         }},
    };
    for (const auto& row : cases) {
        row.spoil(batch.records[row.index], overlapping);
    }
    // No shared vector: record 22, which has none of its own, has none at all.
    EXPECT_EQ(mv_records_transform(MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_PKCS7, 0, Key, nullptr,
                                   batch.records.data(), batch.records.size()),
              MV_ERR_NO_ROOM);
    for (std::size_t index = 0; index < lengths.size(); ++index) {
        int expected = MV_OK;
        for (const auto& row : cases) {
            // Each index stands in the table at most once, so a match sets the code and other rows
            // leave it alone. Records not in the table must succeed between the failing ones.
            expected = row.index == index ? row.expected : expected;
        }
        SCOPED_TRACE(index);
        EXPECT_EQ(batch.records[index].status, expected);
        EXPECT_EQ(batch.records[index].out_size, expected == MV_OK ? 32u : 0u);
    }
    // Nothing is written when the room is too small. The comparison covers sizes too, so
    // MV_RECORD_ROOM(24) has to be 32.
    EXPECT_EQ(Bytes(batch.outputs[3].begin(), batch.outputs[3].end()), Bytes(32, 0xA5));

    // Decrypting with pkcs7: cipher text that is not whole blocks, and a padding that is wrong,
    // whose record is left as zeros.
    std::vector<Bytes> cipherTexts = {randomBytes(20, 1), Bytes{}, randomBytes(16, 2)};
    std::vector<Bytes> outs(3, Bytes(24, 0xA5));
    std::vector<mv_record> records;
    for (std::size_t index = 0; index < 3; ++index) {
        // ECB takes no vector, so both the bytes and the text are null here, as is the shared one
        // in the call.
        records.push_back({cipherTexts[index].data(), cipherTexts[index].size(), outs[index].data(),
                           outs[index].size(), nullptr, nullptr, 0, -1});
    }
    // A key whose decryption of that block does not end in valid padding.
    ASSERT_EQ(mv_records_transform(MV_DECRYPT, MV_MODE_ECB, 64, MV_PADDING_PKCS7, 0, Key, nullptr,
                                   records.data(), records.size()),
              MV_ERR_NOT_WHOLE_BLOCKS);
    EXPECT_EQ(records[0].status, MV_ERR_NOT_WHOLE_BLOCKS);
    EXPECT_EQ(records[1].status, MV_ERR_NOT_WHOLE_BLOCKS);
    int streamCode = MV_OK;
    // The lone stream first confirms that these 16 bytes do decrypt to wrong padding; if they did
    // not, the checks on the third record would mean nothing, hence the assertion.
    oneStream(MV_DECRYPT, MV_MODE_ECB, 64, MV_PADDING_PKCS7, "", cipherTexts[2], streamCode);
    ASSERT_EQ(streamCode, MV_ERR_BAD_PADDING);
    EXPECT_EQ(records[2].status, MV_ERR_BAD_PADDING);
    Bytes zeros(24, 0xA5);
    // Only the 16 bytes that the cipher text's length covers are zeroed; the last 8 of the 24 keep
    // their 0xA5.
    std::fill_n(zeros.begin(), 16, 0);
    EXPECT_EQ(outs[2], zeros);
}

}  // namespace
