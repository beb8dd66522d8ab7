// The streams of the C interface: the tool's tail rules over the control's records, against
// OpenSSL's DES over the same records (the tool's tests' reference) with the padding made here.
// Every mode, width, padding and buffer size; cut into pieces of any size, in place or apart;
// and each refusal with its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control_reference.hpp"
#include "morvane/cipher.h"

namespace {

using morvane::test_support::Bytes;
using morvane::test_support::controlReference;

constexpr char KeyHex[] = "3b3898371520f75e";
constexpr char VectorHex[] = "f1e2d3c4b5a69788";

struct StreamCloser {
    void operator()(mv_stream* stream) const { mv_stream_close(stream); }
};
using Stream = std::unique_ptr<mv_stream, StreamCloser>;

struct Shape {
    const char* mode;
    int modeNumber;
    int bits;
};

const Shape Shapes[] = {
    {"ecb", MV_MODE_ECB, 64}, {"cbc", MV_MODE_CBC, 64}, {"cfb", MV_MODE_CFB, 8},
    {"cfb", MV_MODE_CFB, 24}, {"cfb", MV_MODE_CFB, 64}, {"ofb", MV_MODE_OFB, 16},
    {"ofb", MV_MODE_OFB, 40}, {"ofb", MV_MODE_OFB, 64},
};

std::size_t unitOf(const Shape& shape) {
    return mv_is_feedback_mode(shape.modeNumber) ? static_cast<std::size_t>(shape.bits) / 8 : 8;
}

Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

Stream openStream(int direction, const Shape& shape, int padding, int bufferSize) {
    mv_stream* opened = nullptr;
    const int code = mv_stream_open(&opened, direction, shape.modeNumber, shape.bits, padding,
                                    bufferSize, 0, KeyHex, VectorHex);
    EXPECT_EQ(code, MV_OK) << mv_error_name(code);
    return Stream(opened);
}

// What the tool writes: the control's records over the data made whole by its tail.
Bytes toolBytes(const Shape& shape, int padding, std::size_t record, const Bytes& data,
                bool encrypt) {
    const std::size_t unit = unitOf(shape);
    const bool feedback = mv_is_feedback_mode(shape.modeNumber) != 0;
    const bool pkcs7 = padding == MV_PADDING_PKCS7 || (padding == MV_PADDING_DEFAULT && !feedback);
    const bool stream = padding == MV_PADDING_STREAM || (padding == MV_PADDING_DEFAULT && feedback);
    Bytes input = data;
    if (pkcs7 && encrypt) {
        const std::size_t pad = 8 - input.size() % 8;
        input.insert(input.end(), pad, static_cast<std::uint8_t>(pad));
    } else if (stream && input.size() % unit != 0) {
        input.resize(input.size() + unit - input.size() % unit);
    }
    Bytes output =
        controlReference(shape.mode, shape.bits, KeyHex, VectorHex, record, input, encrypt);
    if (stream) {
        output.resize(data.size());
    }
    if (pkcs7 && !encrypt) {
        output.resize(output.size() - output.back());
    }
    return output;
}

// Runs `data` through a stream in pieces whose sizes cycle through `pieces` (empty: one
// piece), in one buffer or two.
Bytes runStream(mv_stream* stream, const Bytes& data, const std::vector<std::size_t>& pieces,
                bool inPlace, std::size_t record) {
    Bytes output;
    std::size_t offset = 0;
    for (std::size_t turn = 0; offset < data.size(); ++turn) {
        const std::size_t piece =
            pieces.empty() ? data.size()
                           : std::min(pieces[turn % pieces.size()], data.size() - offset);
        Bytes in(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + piece));
        const std::size_t room = MV_STREAM_ROOM(piece, record);
        Bytes out(room, 0xA5);
        std::size_t written = 0;
        int code = MV_OK;
        if (inPlace) {
            in.resize(room);
            code = mv_stream_update(stream, in.data(), room, &written, in.data(), piece);
            out = in;
        } else {
            code = mv_stream_update(stream, out.data(), room, &written, in.data(), piece);
        }
        EXPECT_EQ(code, MV_OK) << mv_error_name(code);
        output.insert(output.end(), out.begin(),
                      out.begin() + static_cast<std::ptrdiff_t>(written));
        offset += piece;
    }
    Bytes last(MV_STREAM_ROOM(0, record));
    std::size_t written = 0;
    const int code = mv_stream_final(stream, last.data(), last.size(), &written);
    EXPECT_EQ(code, MV_OK) << mv_error_name(code);
    output.insert(output.end(), last.begin(), last.begin() + static_cast<std::ptrdiff_t>(written));
    return output;
}

struct Cut {
    const char* name;
    std::vector<std::size_t> pieces;
    bool inPlace;
};

const Cut Cuts[] = {
    {"one piece apart", {}, false},
    {"one piece in place", {}, true},
    {"bytes one by one", {1}, false},
    {"pieces of 3, 7 and 64 in place", {3, 7, 64}, true},
    {"pieces of 13 and 100", {13, 100}, false},
};

TEST(StreamTable, GivesTheToolsBytesInEveryModeWidthPaddingAndBufferSize) {
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 23, 100, 1037};
    for (const Shape& shape : Shapes) {
        const std::size_t unit = unitOf(shape);
        for (const int padding : {MV_PADDING_DEFAULT, MV_PADDING_NONE}) {
            // The default (0), one unit, records that are whole units; with padding none also
            // records that end inside a unit, and records shorter than one.
            std::vector<int> sizes{0, static_cast<int>(unit), static_cast<int>(unit * 3),
                                   static_cast<int>(100 / unit * unit)};
            if (padding == MV_PADDING_NONE) {
                sizes.insert(sizes.end(), {1, 7, 100});
            }
            for (const int bufferSize : sizes) {
                const std::size_t record = bufferSize == 0
                                               ? MV_STREAM_DEFAULT_BUFFER_SIZE / unit * unit
                                               : static_cast<std::size_t>(bufferSize);
                for (const std::size_t length : lengths) {
                    const Bytes plain = randomBytes(length, static_cast<unsigned>(length + unit));
                    const Bytes cipherText = toolBytes(shape, padding, record, plain, true);
                    for (const Cut& cut : Cuts) {
                        SCOPED_TRACE(std::string(shape.mode) + "-" + std::to_string(shape.bits) +
                                     (padding == MV_PADDING_NONE ? " none" : " default") +
                                     " buffer " + std::to_string(bufferSize) + ", " +
                                     std::to_string(length) + " bytes, " + cut.name);
                        Stream encrypt = openStream(MV_ENCRYPT, shape, padding, bufferSize);
                        ASSERT_TRUE(encrypt);
                        ASSERT_EQ(runStream(encrypt.get(), plain, cut.pieces, cut.inPlace, record),
                                  cipherText);
                        Stream decrypt = openStream(MV_DECRYPT, shape, padding, bufferSize);
                        ASSERT_TRUE(decrypt);
                        ASSERT_EQ(
                            runStream(decrypt.get(), cipherText, cut.pieces, cut.inPlace, record),
                            toolBytes(shape, padding, record, cipherText, false));
                        if (padding == MV_PADDING_DEFAULT || length % unit == 0) {
                            ASSERT_EQ(toolBytes(shape, padding, record, cipherText, false), plain);
                        }
                    }
                }
            }
        }
    }
}

TEST(StreamTable, ExplicitPaddingsAreTheDefaultsOfTheirModes) {
    const Bytes plain = randomBytes(29, 29);
    for (const Shape& shape : Shapes) {
        const int padding =
            mv_is_feedback_mode(shape.modeNumber) ? MV_PADDING_STREAM : MV_PADDING_PKCS7;
        Stream stream = openStream(MV_ENCRYPT, shape, padding, 0);
        ASSERT_TRUE(stream);
        const std::size_t record = MV_STREAM_DEFAULT_BUFFER_SIZE / unitOf(shape) * unitOf(shape);
        EXPECT_EQ(runStream(stream.get(), plain, {5}, false, record),
                  toolBytes(shape, MV_PADDING_DEFAULT, record, plain, true))
            << shape.mode << shape.bits;
    }
}

// ---- Refusals ------------------------------------------------------------------------------

TEST(StreamOpen, RefusesSettingsWithTheirOwnCodes) {
    struct Case {
        const char* what;
        int direction;
        int mode;
        int bits;
        int padding;
        int bufferSize;
        const char* iv;
        int expected;
    };
    const Case cases[] = {
        {"direction 2", 2, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, VectorHex, MV_ERR_BAD_DIRECTION},
        {"padding 9", MV_ENCRYPT, MV_MODE_CBC, 64, 9, 0, VectorHex, MV_ERR_BAD_PADDING_CHOICE},
        {"pkcs7 in cfb", MV_ENCRYPT, MV_MODE_CFB, 8, MV_PADDING_PKCS7, 0, VectorHex,
         MV_ERR_BAD_PADDING_CHOICE},
        {"stream tail in cbc", MV_DECRYPT, MV_MODE_CBC, 64, MV_PADDING_STREAM, 0, VectorHex,
         MV_ERR_BAD_PADDING_CHOICE},
        {"pkcs7, buffer of 100", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_PKCS7, 100, VectorHex,
         MV_ERR_BUFFER_NOT_WHOLE_UNITS},
        {"stream tail, buffer of 10 in 3-byte units", MV_ENCRYPT, MV_MODE_OFB, 24,
         MV_PADDING_DEFAULT, 10, VectorHex, MV_ERR_BUFFER_NOT_WHOLE_UNITS},
        {"mode 4", MV_ENCRYPT, 4, 64, MV_PADDING_NONE, 8, VectorHex, ERR_BAD_MODE},
        {"width 12", MV_ENCRYPT, MV_MODE_CFB, 12, MV_PADDING_NONE, 8, VectorHex,
         ERR_BAD_BLOCK_SIZE},
        // The default buffer size is made of the width: the width is refused first.
        {"width 12, default buffer", MV_ENCRYPT, MV_MODE_CFB, 12, MV_PADDING_DEFAULT, 0, VectorHex,
         ERR_BAD_BLOCK_SIZE},
        {"width 0 in ofb, default buffer", MV_DECRYPT, MV_MODE_OFB, 0, MV_PADDING_NONE, 0,
         VectorHex, ERR_BAD_BLOCK_SIZE},
        {"vector not hex", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, "f1e2d3c4b5a6978g",
         MV_ERR_IV_NOT_HEX},
        {"no vector", MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, nullptr, ERR_NO_IV},
    };
    for (const Case& row : cases) {
        int notAStream = 0;
        auto* stream = reinterpret_cast<mv_stream*>(&notAStream);  // must be overwritten
        const int code = mv_stream_open(&stream, row.direction, row.mode, row.bits, row.padding,
                                        row.bufferSize, 0, KeyHex, row.iv);
        EXPECT_EQ(code, row.expected) << row.what << ": " << mv_error_name(code);
        EXPECT_EQ(stream, nullptr) << row.what;
    }
    EXPECT_EQ(mv_stream_open(nullptr, MV_ENCRYPT, MV_MODE_ECB, 64, 0, 0, 0, KeyHex, nullptr),
              ERR_NO_DEST);
}

// Key and vector text as the tool takes it: exactly 16 digits, blanks around them aside. The
// control's rule, which reads the first 16 characters, would take every "longer" row.
TEST(StreamOpen, TakesExactlySixteenDigitsOfKeyAndVectorText) {
    const struct {
        const char* what;
        const char* key;
        const char* iv;
        int expected;
    } cases[] = {
        {"as given", KeyHex, VectorHex, MV_OK},
        {"blanks around both", " \t3b3898371520f75e\r\n", "f1e2d3c4b5a69788\n", MV_OK},
        {"upper case", "3B3898371520F75E", "F1E2D3C4B5A69788", MV_OK},
        {"key longer by letters", "3b3898371520f75ezz!!", VectorHex, ERR_KEY_NOT_HEX},
        {"key of 32 digits", "3b3898371520f75e3b3898371520f75e", VectorHex, ERR_KEY_NOT_HEX},
        {"key with a blank inside", "3b38983715 0f75e", VectorHex, ERR_KEY_NOT_HEX},
        {"key of 15 digits", "3b3898371520f75", VectorHex, ERR_KEY_TOO_SHORT},
        {"key of 15 digits and a blank", "3b3898371520f75 ", VectorHex, ERR_KEY_TOO_SHORT},
        {"key of letters, short", "xyz", VectorHex, ERR_KEY_NOT_HEX},
        {"empty key", "", VectorHex, ERR_KEY_TOO_SHORT},
        {"key of blanks", "                ", VectorHex, ERR_KEY_TOO_SHORT},
        {"vector of 20 characters", KeyHex, "f1e2d3c4b5a69788abcd", MV_ERR_IV_NOT_HEX},
        {"vector with a 0x prefix", KeyHex, "0xf1e2d3c4b5a69788", MV_ERR_IV_NOT_HEX},
        {"vector of 12 digits", KeyHex, "f1e2d3c4b5a6", ERR_IV_TOO_SHORT},
        {"both bad: the key first", "3b3898371520f75e0", "f1e2", ERR_KEY_NOT_HEX},
    };
    const Bytes plain = randomBytes(40, 7);
    const Shape cbc{"cbc", MV_MODE_CBC, 64};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        mv_stream* stream = nullptr;
        EXPECT_EQ(mv_stream_open(&stream, MV_ENCRYPT, MV_MODE_CBC, 64, MV_PADDING_DEFAULT, 0, 0,
                                 row.key, row.iv),
                  row.expected);
        if (row.expected == MV_OK) {
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(runStream(stream, plain, {40}, false, 8192),
                      toolBytes(cbc, MV_PADDING_DEFAULT, 8192, plain, true));
        } else {
            EXPECT_EQ(stream, nullptr);
        }
        mv_stream_close(stream);
    }
}

Bytes finalOf(mv_stream* stream, int expected) {
    Bytes out(MV_STREAM_ROOM(0, 8));
    std::size_t written = 99;
    EXPECT_EQ(mv_stream_final(stream, out.data(), out.size(), &written), expected)
        << mv_error_name(expected);
    out.resize(written);
    return out;
}

TEST(StreamDecrypt, RefusesCipherTextThatIsNotPaddedAndWritesNothing) {
    const Shape cbc{"cbc", MV_MODE_CBC, 64};
    // Plain blocks that decrypt to a last block of each kind, encrypted without padding.
    struct Case {
        const char* what;
        Bytes plain;
        int expected;
    };
    Bytes badZero = randomBytes(16, 1);
    badZero.back() = 0;
    Bytes badNine = randomBytes(16, 2);
    std::fill(badNine.end() - 8, badNine.end(), 9);
    Bytes uneven = randomBytes(16, 3);
    uneven.back() = 3;
    uneven[uneven.size() - 2] = 3;
    uneven[uneven.size() - 3] = 4;
    const Case cases[] = {
        {"empty", {}, MV_ERR_NOT_WHOLE_BLOCKS},
        {"13 bytes", randomBytes(13, 4), MV_ERR_NOT_WHOLE_BLOCKS},
        {"pad byte 0", badZero, MV_ERR_BAD_PADDING},
        {"pad byte 9", badNine, MV_ERR_BAD_PADDING},
        {"pad bytes differ", uneven, MV_ERR_BAD_PADDING},
    };
    for (const Case& row : cases) {
        const Bytes cipherText = controlReference("cbc", 64, KeyHex, VectorHex, 8, row.plain, true);
        Stream stream = openStream(MV_DECRYPT, cbc, MV_PADDING_DEFAULT, 8);
        ASSERT_TRUE(stream);
        Bytes out(MV_STREAM_ROOM(cipherText.size(), 8));
        std::size_t written = 0;
        ASSERT_EQ(mv_stream_update(stream.get(), out.data(), out.size(), &written,
                                   cipherText.data(), cipherText.size()),
                  MV_OK);
        // All but the last block may come out; the last, which holds the padding, never does.
        EXPECT_LE(written + 8, std::max<std::size_t>(cipherText.size(), 8)) << row.what;
        EXPECT_TRUE(finalOf(stream.get(), row.expected).empty()) << row.what;
        // A failed stream stays failed.
        EXPECT_EQ(mv_stream_update(stream.get(), out.data(), out.size(), &written,
                                   cipherText.data(), cipherText.size()),
                  row.expected);
    }
}

TEST(StreamUpdate, TooLittleRoomTakesNothingAndTheRetryCarriesOn) {
    const Shape cbc{"cbc", MV_MODE_CBC, 64};
    const Bytes plain = randomBytes(40, 40);
    Stream stream = openStream(MV_ENCRYPT, cbc, MV_PADDING_DEFAULT, 16);
    ASSERT_TRUE(stream);
    Bytes out(64);
    std::size_t written = 99;
    EXPECT_EQ(mv_stream_update(stream.get(), out.data(), 31, &written, plain.data(), plain.size()),
              MV_ERR_NO_ROOM);
    EXPECT_EQ(written, 0U);
    ASSERT_EQ(mv_stream_update(stream.get(), out.data(), 32, &written, plain.data(), plain.size()),
              MV_OK);
    out.resize(written);
    EXPECT_EQ(mv_stream_final(stream.get(), nullptr, 0, &written), MV_ERR_NO_ROOM);
    const Bytes rest = finalOf(stream.get(), MV_OK);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, toolBytes(cbc, MV_PADDING_DEFAULT, 16, plain, true));
    // Finished: nothing more is taken.
    EXPECT_EQ(mv_stream_update(stream.get(), out.data(), out.size(), &written, plain.data(), 8),
              MV_ERR_STREAM_DONE);
    finalOf(stream.get(), MV_ERR_STREAM_DONE);
}

TEST(StreamUpdate, RefusesBuffersThatPartlyOverlapAndNullArguments) {
    const Shape ofb{"ofb", MV_MODE_OFB, 64};
    Stream stream = openStream(MV_ENCRYPT, ofb, MV_PADDING_NONE, 8);
    ASSERT_TRUE(stream);
    Bytes buffer(64, 1);
    std::size_t written = 0;
    EXPECT_EQ(mv_stream_update(stream.get(), buffer.data() + 1, 40, &written, buffer.data(), 24),
              MV_ERR_OVERLAP);
    EXPECT_EQ(mv_stream_update(stream.get(), buffer.data(), 40, &written, buffer.data() + 8, 24),
              MV_ERR_OVERLAP);
    EXPECT_EQ(mv_stream_update(stream.get(), buffer.data(), 40, nullptr, buffer.data(), 24),
              ERR_NO_DEST);
    EXPECT_EQ(mv_stream_update(stream.get(), buffer.data(), 40, &written, nullptr, 24),
              ERR_NO_SOURCE);
    EXPECT_EQ(mv_stream_update(nullptr, buffer.data(), 40, &written, buffer.data(), 24),
              ERR_BAD_HANDLE);
    EXPECT_EQ(mv_stream_final(nullptr, buffer.data(), 40, &written), ERR_BAD_HANDLE);
    // None of that moved the stream on.
    EXPECT_EQ(runStream(stream.get(), Bytes(24, 1), {}, false, 8),
              toolBytes(ofb, MV_PADDING_NONE, 8, Bytes(24, 1), true));
    mv_stream_close(nullptr);
}

TEST(StreamUpdate, NeedsNoOutputWhileNothingComesOut) {
    const Shape cbc{"cbc", MV_MODE_CBC, 64};
    const Bytes plain = randomBytes(21, 21);
    Stream stream = openStream(MV_ENCRYPT, cbc, MV_PADDING_DEFAULT, 16);
    ASSERT_TRUE(stream);
    std::size_t written = 99;
    ASSERT_EQ(mv_stream_update(stream.get(), nullptr, 0, &written, plain.data(), 5), MV_OK);
    EXPECT_EQ(written, 0U);
    EXPECT_EQ(runStream(stream.get(), Bytes(plain.begin() + 5, plain.end()), {}, false, 16),
              toolBytes(cbc, MV_PADDING_DEFAULT, 16, plain, true));
}

}  // namespace
