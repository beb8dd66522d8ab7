// The base64 and hexadecimal filters: a table of texts and what they stand for, each pushed
// through in pieces of every size, and base64 checked both ways against the openssl command.
#include "cli/text_armour.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/base64_text.hpp"
#include "cli/hex_text.hpp"
#include "cli/tool_error.hpp"
#include "tests/support/test_data.hpp"
#include "tool_runner.hpp"

namespace morvane::cli {
namespace {

using test_support::Bytes;
using test_support::patternBytes;
using test_support::runProgram;
using test_support::textBytes;

// Checks the text filters alone, then inside ArmouredSink and ArmouredSource, and last against the
// openssl command. The filter function pushes bytes through put, calls finish and turns the result
// or a ToolError into an Outcome. everyCutting repeats that with new filters and different piece
// sizes, because a group or a digit pair may be split between two calls. The table tests build on
// it, while the source and sink tests use the in-memory ends directly.
class MemorySink : public ByteSink {
  public:
    // Appends, so `written` holds the joined output of a whole run however many writes the filter
    // makes.
    void write(std::span<const std::uint8_t> bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    Bytes written;
};

// Gives its bytes in reads of at most `largest`, so the filter's own chunks end anywhere.
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    // Fills `into` completely while enough bytes remain, so a short count means the end and later
    // calls give 0. `offset_` grows by no more than what is left, which keeps the subtraction from
    // wrapping.
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t count = std::min(into.size(), bytes_.size() - offset_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), count, into.begin());
        offset_ += count;
        return count;
    }

  private:
    Bytes bytes_;
    std::size_t offset_ = 0;
};

// The values wrap after 255, so byte 256 would be 0 again.
Bytes counting(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] = static_cast<std::uint8_t>(index);
    }
    return bytes;
}

std::string asText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The filter's whole output for `input` handed over in pieces of `piece` bytes (0: at once),
// or the message it failed with.
struct Outcome {
    // On a failure this still holds what had been written before the exception.
    Bytes output;
    std::optional<std::string> error;
};

// Takes the filter in its starting state and uses it up, since finish ends the stream. Callers
// that want another run make another filter.
Outcome filter(TextFilter& filter, const Bytes& input, std::size_t piece) {
    MemorySink sink;
    try {
        // With 10 bytes and a piece of 4 the loop hands over 4, 4 and 2. With no input it makes no
        // put call at all, so finish alone decides the outcome; the lower limit of 1 keeps the
        // step from being zero.
        const std::size_t step = piece == 0 ? std::max<std::size_t>(input.size(), 1) : piece;
        for (std::size_t offset = 0; offset < input.size(); offset += step) {
            const std::size_t length = std::min(step, input.size() - offset);
            filter.put({input.data() + offset, length}, sink);
        }
        // Inside the try block because some faults show up only at the end, such as a base64 group
        // cut short or a hexadecimal digit without its pair.
        filter.finish(sink);
    } catch (const ToolError& error) {
        // Bad text has to end in the general failure code. Other exception types are not caught
        // here and fail the test by themselves.
        EXPECT_EQ(error.exitCode(), ExitFailure);
        return {sink.written, error.what()};
    }
    return {sink.written, std::nullopt};
}

// Runs `input` through a fresh filter at once and in pieces of 1 to 9 bytes, checks that every
// cutting gives the same outcome, and returns it.
template <typename Filter>
Outcome everyCutting(const Bytes& input) {
    // A filter carries its partial group and line number from one put to the next, so the whole
    // run and each cut run get their own.
    Filter whole;
    const Outcome expected = filter(whole, input, 0);
    for (std::size_t piece = 1; piece <= 9; ++piece) {
        Filter cut;
        const Outcome outcome = filter(cut, input, piece);
        EXPECT_EQ(outcome.error, expected.error) << "in pieces of " << piece;
        // After a failure the outputs are not compared: how much was written before the fault may
        // depend on where the pieces ended. The message must still agree, including its line
        // number.
        if (!expected.error) {
            EXPECT_EQ(outcome.output, expected.output) << "in pieces of " << piece;
        }
    }
    return expected;
}

// ---------------------------------------------------------------------------------------------
// Base64

struct EncodeCase {
    const char* name;
    Bytes data;
    std::string text;
};

// Three zero bytes encode to AAAA, so 16 groups stand for 48 zero bytes and make the full line of
// 64 characters.
std::string lineOfA(std::size_t groups) {
    std::string line;
    for (std::size_t index = 0; index < groups; ++index) {
        line += "AAAA";
    }
    return line;
}

TEST(Base64Encoder, WritesLinesOf64CharactersAsOpensslDoes) {
    // The fourth sample reaches the end of the alphabet: ff fe fd splits into the six-bit values
    // 63, 63, 59 and 61, giving //79, and the lone fc gives 63 and 0, then two padding signs. The
    // rows of 48, 49 and 96 bytes pin down the line end: a full line gets exactly one, with no
    // empty line after it.
    const std::vector<EncodeCase> cases{
        {"nothing gives no text, not even a line end", {}, ""},
        {"one byte", textBytes("A"), "QQ==\n"},
        {"two bytes", textBytes("AB"), "QUI=\n"},
        {"three bytes", textBytes("ABC"), "QUJD\n"},
        {"all bits set", {0xff, 0xfe, 0xfd, 0xfc}, "//79/A==\n"},
        {"48 bytes fill one line exactly", Bytes(48, 0), lineOfA(16) + "\n"},
        {"49 bytes start a second line", Bytes(49, 0), lineOfA(16) + "\nAA==\n"},
        {"96 bytes end two full lines", Bytes(96, 0), lineOfA(16) + "\n" + lineOfA(16) + "\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = everyCutting<Base64Encoder>(row.data);
        EXPECT_EQ(asText(outcome.output), row.text);
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::optional<Bytes> data;  // nothing: refused
    // Left empty in rows that are accepted, where it is not looked at. An accepted row for empty
    // data needs Bytes{}, since an empty optional means refusal.
    std::string message = {};   // a fragment of the refusal
};

TEST(Base64Decoder, ReadsAnyLinesAndRefusesAnythingElse) {
    // 100 bytes are 33 groups of three and one byte over, so the text has 136 characters and ends
    // in padding.
    const Bytes sample = counting(100);
    std::string oneLine;  // the 100 bytes as a single line with no line end
    {
        Base64Encoder encoder;
        const Outcome encoded = filter(encoder, sample, 0);
        for (const auto character : encoded.output) {
            // The encoder breaks its lines after 64 characters, so the line ends have to be
            // dropped to get one long line.
            if (character != '\n') {
                oneLine += static_cast<char>(character);
            }
        }
    }
    std::string crlf;  // the same text with lines of 8 characters ended by CR LF
    // Eight characters are two whole groups, so the 136 characters become 17 lines and no line end
    // falls inside a group.
    for (std::size_t offset = 0; offset < oneLine.size(); offset += 8) {
        crlf += oneLine.substr(offset, 8) + "\r\n";
    }

    // In QR== the letters are 16 and 17, or 010000 and 010001. The first eight bits are 0x41, the
    // letter A, and the four bits left over are dropped. A group may also be split by white space,
    // even between its two padding signs. In the refused rows the message gives the line of the
    // offending character, counted from 1.
    const std::vector<DecodeCase> cases{
        {"no text", "", Bytes{}},
        {"only white space", " \t\r\n\n", Bytes{}},
        {"one byte", "QQ==\n", textBytes("A")},
        {"two bytes", "QUI=\n", textBytes("AB")},
        {"three bytes", "QUJD\n", textBytes("ABC")},
        {"no line end at the end", "QUJD", textBytes("ABC")},
        {"padding after a line end", "QUJDQQ=\n=\n", textBytes("ABCA")},
        {"unused low bits are ignored, as openssl ignores them", "QR==\n", textBytes("A")},
        {"surrounding white space and blank lines", "\n\n  QUJD \t\n\n", textBytes("ABC")},
        {"white space inside a line", "QU JD\tQQ==", textBytes("ABCA")},
        {"one long line", oneLine, sample},
        {"short lines with CR LF", crlf, sample},
        {"a character outside the alphabet", "QUJD\nQU*D\n", std::nullopt, "'*' on line 2"},
        {"url-safe base64 is another alphabet", "QUJD-_==", std::nullopt, "'-' on line 1"},
        {"a control character", "QUJD\v", std::nullopt, "byte 0x0b on line 1"},
        {"a byte above 127", "QUJD\xc3\xa9", std::nullopt, "byte 0xc3"},
        {"padding first in a group", "QUJD=QUJ", std::nullopt, "'=' in the middle"},
        {"padding second in a group", "QUJDQ===", std::nullopt, "'=' in the middle"},
        {"data after padding in a group", "QQ=A", std::nullopt, "'=' in the middle"},
        {"text after the padding", "QQ==\nQUJD\n", std::nullopt, "goes on after the '='"},
        {"a group cut short", "QUJDRA\n", std::nullopt, "cut short"},
        {"a single stray character", "QUJDR", std::nullopt, "cut short"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = everyCutting<Base64Decoder>(textBytes(row.text));
        if (row.data) {
            // The message is evaluated only when the assertion fails, so the error is dereferenced
            // only when there is one.
            ASSERT_FALSE(outcome.error) << *outcome.error;
            EXPECT_EQ(outcome.output, *row.data);
        } else {
            // Must be an assertion that stops the test, because the next lines dereference the
            // error.
            ASSERT_TRUE(outcome.error);
            EXPECT_NE(outcome.error->find(row.message), std::string::npos) << *outcome.error;
            // Searching backwards from position 0 can match only at the start, so this checks the
            // message's opening words.
            EXPECT_EQ(outcome.error->rfind("the base64 input ", 0), 0u) << *outcome.error;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal

TEST(HexEncoder, WritesOneLineOfLowerCaseDigits) {
    // Unlike base64, the digits are not broken into lines: 100 bytes give 200 digits and a single
    // line end.
    const std::vector<EncodeCase> cases{
        {"nothing gives no text", {}, ""},
        {"one byte", {0x0a}, "0a\n"},
        {"every digit", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef\n"},
        {"long data stays on one line", Bytes(100, 0xff), std::string(200, 'f') + "\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(asText(everyCutting<HexEncoder>(row.data).output), row.text);
    }
}

TEST(HexDecoder, ReadsEitherCaseWithWhiteSpaceBetweenBytes) {
    // White space is accepted between bytes but not between the two digits of one byte, so "0a 0B"
    // is read and "0a 0 b" is refused. In "0x0a" the first 0 is a valid digit and the x after it
    // is what gets reported. An odd digit at the very end has its own message, since no later
    // character reveals it.
    const std::vector<DecodeCase> cases{
        {"no text", "", Bytes{}},
        {"only white space", "\r\n \t", Bytes{}},
        {"lower case", "0123456789abcdef\n", Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
        {"upper case, no line end", "ABCDEF", Bytes{0xab, 0xcd, 0xef}},
        {"bytes apart and on lines with CR LF", " 0a 0B\r\n\tff\r\n", Bytes{0x0a, 0x0b, 0xff}},
        {"not a digit", "0a\n0g\n", std::nullopt, "'g' on line 2"},
        {"a prefix is not hexadecimal", "0x0a", std::nullopt, "'x' on line 1"},
        {"a control character", "0a\x1b", std::nullopt, "byte 0x1b"},
        {"a byte split by white space", "0a 0 b", std::nullopt, "without its pair on line 1"},
        {"an odd number of digits", "0a0", std::nullopt, "ends with a digit without its pair"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = everyCutting<HexDecoder>(textBytes(row.text));
        if (row.data) {
            ASSERT_FALSE(outcome.error) << *outcome.error;
            EXPECT_EQ(outcome.output, *row.data);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_NE(outcome.error->find(row.message), std::string::npos) << *outcome.error;
            EXPECT_EQ(outcome.error->rfind("the hexadecimal input ", 0), 0u) << *outcome.error;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The pipeline's ends

// Encodes with an ArmouredSink and decodes with an ArmouredSource, each fed in odd pieces
// across the source's own text chunks.
TEST(TextArmour, SinkAndSourceGiveBackTheDataAtAnySize) {
    for (const Armour armour : {Armour::Base64, Armour::Hex}) {
        SCOPED_TRACE(armourName(armour));
        // 47, 48 and 49 bytes lie around one full base64 line; the two large sizes need many
        // writes and reads.
        for (const std::size_t length : {0, 1, 47, 48, 49, 100000, 300001}) {
            SCOPED_TRACE(std::to_string(length) + " bytes");
            const Bytes data = patternBytes(length, static_cast<unsigned>(length));
            MemorySink text;
            ArmouredSink sink(text, armour);
            for (std::size_t offset = 0; offset < data.size(); offset += 1000) {
                // A write of 1000 bytes is one more than a multiple of three, so base64 groups run
                // across the writes. The last write may be shorter.
                sink.write({data.data() + offset, std::min<std::size_t>(1000, length - offset)});
            }
            // Needed before the text is read back: the encoder may still hold an unfinished group
            // and the last line end.
            sink.finish();

            MemorySource inner(text.written);
            ArmouredSource source(inner, armour);
            Bytes decoded;
            // 777 differs from the write size, so the two sides' edges do not line up. For 100000
            // bytes, 128 reads come back full and the next returns 544.
            std::vector<std::uint8_t> piece(777);
            for (;;) {
                const std::size_t count = source.read(piece);
                decoded.insert(decoded.end(), piece.begin(),
                               piece.begin() + static_cast<std::ptrdiff_t>(count));
                if (count < piece.size()) {
                    break;  // fewer bytes than asked: the end of the data, and only then
                }
            }
            EXPECT_EQ(decoded, data);
        }
    }
}

TEST(TextArmour, SourceRefusesBadTextAfterGoodChunks) {
    // The fault lies far beyond the first chunk of text the source reads.
    Bytes text(200000, 'A');
    text.push_back('\n');
    text.push_back('!');
    MemorySource inner(text);
    ArmouredSource source(inner, Armour::Base64);
    std::vector<std::uint8_t> piece(4096);
    try {
        // Goes on while the reads come back full. A short read would mean that the source took the
        // text as complete, and the test then fails below.
        while (source.read(piece) == piece.size()) {
        }
        FAIL() << "the bad character was not noticed";
    } catch (const ToolError& error) {
        EXPECT_NE(std::string(error.what()).find("'!' on line 2"), std::string::npos)
            << error.what();
    }
}

// ---------------------------------------------------------------------------------------------
// Against the openssl command

class AgainstOpenssl : public ::testing::Test {
  protected:
    // Passes `input` to the command as its standard input and returns its standard output. The
    // exit code is checked with EXPECT because an ASSERT cannot be used in a function that returns
    // a value.
    Bytes openssl(const std::vector<std::string>& arguments, const Bytes& input) {
        test_support::RunOptions options;
        options.input = input;
        const auto result = runProgram("openssl", arguments, options);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output;
    }
};

TEST_F(AgainstOpenssl, Base64IsByteIdenticalBothWays) {
    std::vector<std::size_t> lengths;
    // The run from 0 to 100 meets each remainder of a division by three several times and passes
    // the line edges at 48 and 96 bytes. 143 to 145 surround the end of the third line.
    for (std::size_t length = 0; length <= 100; ++length) {
        lengths.push_back(length);
    }
    lengths.insert(lengths.end(), {143, 144, 145, 4095, 65536, 100001});
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const Bytes data = patternBytes(length, static_cast<unsigned>(length) + 1);
        Base64Encoder encoder;
        const Outcome ours = filter(encoder, data, 1000);
        const Bytes theirs = openssl({"enc", "-a"}, data);
        EXPECT_EQ(ours.output, theirs);
        // Our text goes to openssl and, below, openssl's text to our decoder, so a mistake shared
        // by our encoder and decoder would still show.
        EXPECT_EQ(openssl({"enc", "-d", "-a"}, ours.output), data);
        Base64Decoder decoder;
        const Outcome decoded = filter(decoder, theirs, 1000);
        ASSERT_FALSE(decoded.error) << *decoded.error;
        EXPECT_EQ(decoded.output, data);
    }
}

TEST_F(AgainstOpenssl, ReadsOpensslsSingleLineForm) {
    // openssl base64 -A writes the whole text on one line with no line end.
    const Bytes data = patternBytes(5000, 3);
    // The 5000 bytes make 1667 groups, so a line of 6668 characters reaches the decoder in one
    // piece.
    Base64Decoder decoder;
    const Outcome decoded = filter(decoder, openssl({"base64", "-A"}, data), 0);
    ASSERT_FALSE(decoded.error) << *decoded.error;
    EXPECT_EQ(decoded.output, data);
}

}  // namespace
}  // namespace morvane::cli
