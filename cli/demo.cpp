#include "cli/demo.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.hpp"
#include "cli/control_session.hpp"
#include "cli/exit_codes.hpp"
#include "cli/library_path.hpp"
#include "cli/tool_error.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"

namespace morvane::cli {
namespace {

// The sample of FIPS 81: a published key and vector, not secrets.
constexpr std::string_view SampleKey = "0123456789abcdef";
constexpr std::string_view SampleVector = "1234567890abcdef";
// The space at the end counts: it makes the text 24 characters, three whole 8-byte blocks, so ecb
// and cbc need no padding.
constexpr std::string_view SampleText = "Now is the time for all ";
// Must equal the length of SampleText, which sampleBytes copies into an array of this size. It is
// also the BufferSize, so one call covers the sample.
constexpr std::size_t SampleLength = 24;

struct DemoMode {
    const char* label;
    Mode mode;
    int blockBits;
    // The known answer for all 24 bytes: FIPS 81's tables for ecb, cbc, cfb-64 and ofb-64; for
    // the 8-bit modes FIPS 81 gives the first 10 bytes, the rest is OpenSSL's test value.
    std::string_view cipherText;
};

// The answers are 48 lower-case digits without spaces, the form plainHex gives. cfb-64 and ofb-64
// agree in their first 8 bytes, f3096249c7f46e51, because both combine the first block with the
// encrypted vector; they part from the second block on.
constexpr std::array<DemoMode, 6> DemoModes{{
    {"ecb", Mode::Ecb, 64, "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
    {"cbc", Mode::Cbc, 64, "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    {"cfb-8", Mode::Cfb, 8, "f31fda07011462ee187f43d80a7cd9b5b0d290da6e5b9a87"},
    {"cfb-64", Mode::Cfb, 64, "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
    {"ofb-8", Mode::Ofb, 8, "f34a2850c9c64985d684ad96d772e2f243ea499abee8ae95"},
    {"ofb-64", Mode::Ofb, 64, "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"},
}};

using Sample = std::array<std::uint8_t, SampleLength>;

// Hexadecimal in groups of 8 bytes, as FIPS 81 prints its tables.
std::string groupedHex(const Sample& bytes) {
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // A space goes before bytes 8 and 16 but not before byte 0, so the text has 48 digits and
        // 2 spaces. These 50 characters fit the 51-wide column in runDemo.
        if (index > 0 && index % 8 == 0) {
            text += ' ';
        }
        // Room for two digits and the zero byte that snprintf adds.
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02x", bytes[index]);
        text += digits.data();
    }
    return text;
}

std::string plainHex(const Sample& bytes) {
    // Removes the grouping again, so that the result can be compared with DemoMode::cipherText.
    std::string text = groupedHex(bytes);
    std::erase(text, ' ');
    return text;
}

std::string printable(const Sample& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Keeps 0x20 to 0x7e; control characters, 0x7f and bytes from 0x80 up become dots, so they
        // cannot disturb a terminal.
        text += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
    }
    return text;
}

Sample sampleBytes() {
    Sample bytes{};
    std::copy(SampleText.begin(), SampleText.end(), bytes.begin());
    return bytes;
}

// One Tarnwell control drawn on a Visual Basic run-time program of the host stand-in, set and
// called as such a program does: the demo shows the control itself, which libmorvane's ciphers
// are held to.
class DemoControl {
  public:
    explicit DemoControl(const std::string& library) {
        const auto loaded = program_.loadControlLibrary(library.c_str());
        if (loaded) {
            // The functions are looked up only in a library that loaded. Otherwise both pointers
            // stay null, and the one test below covers a failed load and a missing export alike.
            encrypt_ = exportOf(loaded.value, "MVENCRYPTBUFFER");
            decrypt_ = exportOf(loaded.value, "MVDECRYPTBUFFER");
        }
        if (!loaded || encrypt_ == nullptr || decrypt_ == nullptr) {
            throw ToolError(ExitFailure, "cannot load the library " + quotedLibrary(library) +
                                             ": " + describeLibraryStatus(MV_ERR_NO_LIBRARY));
        }
        const auto created = program_.createControl("Tarnwell");
        // Handle can only be read from a control that exists. The empty result merely fills the
        // gap, since !created is tested first.
        const auto handle = created ? program_.getNumber(created.value, "Handle")
                                    : standin::HostResult<std::int32_t>{};
        if (!created || !handle) {
            throw ToolError(ExitFailure, "the host stand-in did not draw the control");
        }
        // Must come before check, which reads Status through control_.
        control_ = created.value;
        check("draw the control");
        // Narrowed to 16 bits because that is the handle type the buffer functions take.
        handle_ = static_cast<std::int16_t>(handle.value);
    }

    std::string version() { return program_.getText(control_, "Version").value; }

    // DESMode, BlockSize, BufferSize, CipherKey and InitVector, in the order that matters.
    void configure(const DemoMode& row) {
        set("DESMode", static_cast<std::int32_t>(row.mode));
        set("BlockSize", row.blockBits);
        set("BufferSize", static_cast<std::int32_t>(SampleLength));
        set("CipherKey", std::string(SampleKey));
        // The vector goes in last, after the mode and key it is used with. It is set for ecb too,
        // although that mode has no chain to start.
        restart();
    }

    // Setting InitVector again restarts the chain.
    void restart() { set("InitVector", std::string(SampleVector)); }

    Sample transform(bool encrypt, const Sample& source) {
        // The buffer functions take a source that is not const, so they get a copy and the
        // caller's sample stays untouched.
        Sample in = source;
        Sample out{};
        // No length is passed with the pointers. Both arrays hold SampleLength bytes, the
        // BufferSize that configure set, and must not be shorter than it.
        const std::int16_t result = (encrypt ? encrypt_ : decrypt_)(handle_, in.data(), out.data());
        if (result != MV_OK) {
            check(encrypt ? "call MVENCRYPTBUFFER" : "call MVDECRYPTBUFFER");
        }
        return out;
    }

  private:
    using BufferFunction = std::int16_t (*)(std::int16_t handle, void* source, void* destination);

    static BufferFunction exportOf(HINSTANCE library, const char* name) {
        // GetProcAddress gives null for an unknown name, and the cast keeps it null for the
        // constructor's test. Nothing verifies the signature, so BufferFunction must match what
        // the library exports.
        return reinterpret_cast<BufferFunction>(GetProcAddress(library, name));
    }

    void set(std::string_view property, const standin::PropertyValue& value) {
        // Two refusals are possible: the host may not accept the property at all, or the control
        // may take it and report an error in Status. Checking after each property lets the message
        // name the one at fault.
        if (!program_.setProperty(control_, property, value)) {
            throw ToolError(ExitFailure, "the host stand-in refused " + std::string(property));
        }
        check("set " + std::string(property));
    }

    // The control's Status after a step, as a program reads it.
    void check(const std::string& what) {
        // A Status that cannot be read counts as a failure too and is reported as MV_ERR_HOST.
        const auto status = program_.getNumber(control_, "Status");
        if (!status || status.value != MV_OK) {
            throw ToolError(ExitFailure,
                            "the control did not " + what + ": " +
                                describeLibraryStatus(status ? status.value : MV_ERR_HOST));
        }
    }

    standin::VbProgram program_{standin::HostMode::Run};
    HCTL control_ = 0;
    std::int16_t handle_ = MV_NO_HANDLE;
    BufferFunction encrypt_ = nullptr;
    BufferFunction decrypt_ = nullptr;
};

}  // namespace

int runDemo() {
    // Throws before anything is printed when the library or the control is not available.
    DemoControl control(findLibrary());
    const Sample plain = sampleBytes();
    std::printf("morvane demo: the FIPS 81 sample through the Tarnwell control %s\n\n",
                control.version().c_str());
    std::printf("  key         %s  (the published sample key: never use it for real data)\n",
                std::string(SampleKey).c_str());
    std::printf("  vector      %s\n", std::string(SampleVector).c_str());
    std::printf("  plain text  \"%s\"\n", printable(plain).c_str());
    std::printf("              %s\n\n", groupedHex(plain).c_str());
    std::printf("  %-7s %-51s %-13s %s\n", "mode", "cipher text", "known answer", "back");

    bool allGood = true;
    for (const DemoMode& row : DemoModes) {
        control.configure(row);
        const Sample cipher = control.transform(true, plain);
        // Decryption must start from the same vector as encryption. If the chain carried on in
        // cbc, the first block would be combined with the last cipher block, 683788499a7c05f6, and
        // come back wrong.
        control.restart();
        const Sample decrypted = control.transform(false, cipher);

        // Both tests are needed: an error made the same way in both directions would still decrypt
        // back, and a right cipher text says nothing about decryption.
        const bool known = plainHex(cipher) == row.cipherText;
        const bool back = decrypted == plain;
        allGood = allGood && known && back;
        std::printf("  %-7s %-51s %-13s %s\n", row.label, groupedHex(cipher).c_str(),
                    known ? "matches" : "DIFFERS", back ? "ok" : "FAILED");
    }
    // The 24 in this text is written out, so it has to change along with SampleLength.
    std::printf(
        "\nEach line sets DESMode, BlockSize, BufferSize 24, CipherKey and InitVector, calls\n"
        "MVENCRYPTBUFFER, sets InitVector again to restart the chain, and calls MVDECRYPTBUFFER\n"
        "to get the plain text back (\"back\").\n"
        "\nNext, a file of your own, with the key and vector in files only you can read:\n"
        "  (umask 077; morvane random-key --parity > my.key; morvane random-key > my.iv)\n"
        "  morvane encrypt --key-file my.key --iv-file my.iv -i notes.txt -o notes.des\n"
        "  morvane decrypt --key-file my.key --iv-file my.iv -i notes.des -o notes-again.txt\n");
    // Output is buffered, so a full disk or closed pipe may only show here. Without this test the
    // demo could report success for a table nobody received.
    if (std::fflush(stdout) != 0) {
        tellUser("cannot write to standard output");
        return ExitFailure;
    }
    if (!allGood) {
        tellUser("the control did not give the known answers: the build is broken");
        return ExitFailure;
    }
    return ExitSuccess;
}

}  // namespace morvane::cli
