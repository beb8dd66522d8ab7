#include "cli/commands.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/base64_text.hpp"
#include "cli/control_session.hpp"
#include "cli/input_file.hpp"
#include "cli/key_text.hpp"
#include "cli/library_path.hpp"
#include "cli/output_file.hpp"
#include "cli/pipeline.hpp"
#include "cli/progress.hpp"
#include "cli/text_armour.hpp"
#include "cli/tool_error.hpp"
#include "os/terminal.hpp"

namespace morvane::cli {
namespace {

bool showProgress(ProgressChoice choice, const InputFile& input) {
    switch (choice) {
        case ProgressChoice::Shown:
            return true;
        case ProgressChoice::Hidden:
            return false;
        case ProgressChoice::Automatic:
            break;
    }
    const auto size = input.size();
    return os::isTerminal(os::StandardStream::Error) && size && *size >= LargeInput;
}

std::string untransformedNote(const CipherJob& job, std::uint64_t count) {
    const std::string verb = job.direction == Direction::Encrypt ? "unencrypted" : "undecrypted";
    const std::string callSize =
        std::to_string(job.bufferSize) + (job.bufferSize == 1 ? " byte" : " bytes");
    return std::to_string(count) +
           (count == 1 ? " byte stays " + verb + ", copied as it was"
                       : " bytes stay " + verb + ", copied as they were") +
           ": with --padding none the control transforms only the whole " +
           std::to_string(job.unit) + "-byte units of each call of " + callSize +
           " (the last call covers what is left)";
}

enum class Weakness { None, Exact, IgnoringParity };

// The tool's judgement ignores the parity bits, which DES never reads: 0000000000000000 is the
// weak key 0101010101010101. The library's own check compares the bytes exactly.
Weakness weaknessOf(ControlSession& session, const SecretText& keyText) {
    if (session.isWeakKey(keyText)) {
        return Weakness::Exact;
    }
    if (session.isWeakKey(session.withOddParity(keyText))) {
        return Weakness::IgnoringParity;
    }
    return Weakness::None;
}

// Counts the bytes read from the input file, for the progress bar and the check that the file
// kept its size: with text armour the pipeline sees fewer bytes than the file holds. When
// decrypting it keeps the first bytes too, cipher text, to tell whether an input that fails is
// base64 text; plain text is never kept.
class CountingSource : public ByteSource {
  public:
    CountingSource(ByteSource& inner, ProgressBar* progress, bool keepStart)
        : inner_(inner), progress_(progress), keepStart_(keepStart) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t length = inner_.read(into);
        const std::size_t kept =
            keepStart_ ? std::min(length, start_.size() - startLength_) : std::size_t{0};
        std::copy_n(into.begin(), kept, start_.begin() + static_cast<std::ptrdiff_t>(startLength_));
        startLength_ += kept;
        count_ += length;
        if (progress_ != nullptr) {
            progress_->update(count_);
        }
        return length;
    }
    std::uint64_t count() const { return count_; }
    std::span<const std::uint8_t> start() const { return {start_.data(), startLength_}; }

  private:
    ByteSource& inner_;
    ProgressBar* progress_;
    bool keepStart_;
    std::uint64_t count_ = 0;
    std::array<std::uint8_t, Base64LineLength * 2> start_{};
    std::size_t startLength_ = 0;
};

// Cipher text is whole blocks; base64 text of it rarely is. A decryption that fails on the
// length of text that looks like base64 names the option that reads it.
PipelineResult decryptingPlainInput(StreamCipher& cipher, CountingSource& source, ByteSink& sink,
                                    const PipelineSettings& settings) {
    try {
        return runPipeline(cipher, source, sink, settings, nullptr);
    } catch (const ToolError& error) {
        const bool cutShort = source.count() % MV_BLOCK_BYTES != 0;
        if (error.exitCode() != ExitFailure || !cutShort || !looksLikeBase64(source.start())) {
            throw;
        }
        throw ToolError(ExitFailure, std::string(error.what()) + " (is it base64? give -a)");
    }
}

void printLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0) {
        throw ToolError(ExitFailure, "cannot write to standard output");
    }
}

// A key as a line of its own, written past the standard output's buffer, which would keep it.
void printKey(const SecretText& key) {
    if (std::fflush(stdout) != 0) {
        throw ToolError(ExitFailure, "cannot write to standard output");
    }
    SecretText line(key.view(), key.view().size() + 2);
    line.data()[key.view().size()] = '\n';
    if (!os::writeUnbuffered(os::StandardStream::Output, line.data(), key.view().size() + 1)) {
        throw ToolError(ExitFailure, "cannot write to standard output");
    }
}

// Key text for the key commands, with the tool's own length rule and the library's verdict.
SecretText checkedKeyText(ControlSession& session, const TextSource& key) {
    SecretText text = readKeyText(key, "key");
    session.withOddParity(text);  // refuses text that does not parse, with its status
    return text;
}

}  // namespace

int runCipher(const CipherJob& job) {
    ControlSettings settings;
    settings.direction = job.direction;
    settings.padding = job.padding;
    settings.mode = job.mode;
    settings.blockBits = job.blockBits;
    settings.bufferSize = job.bufferSize;
    settings.parityCheck = job.parityCheck;
    settings.keyText = readKeyText(job.key, "key");
    if (job.iv) {
        settings.ivText = readKeyText(*job.iv, "initialisation vector");
    }

    ControlSession session(findLibrary());
    session.configure(settings);
    switch (weaknessOf(session, settings.keyText)) {
        case Weakness::Exact:
            tellUser(
                "warning: the key is a DES weak or semi-weak key; such a key gives away "
                "the data");
            break;
        case Weakness::IgnoringParity:
            tellUser(
                "warning: once its parity bits are ignored (DES never reads them), the key "
                "is a DES weak or semi-weak key; such a key gives away the data");
            break;
        case Weakness::None:
            break;
    }
    if (job.mode == Mode::Ecb && job.iv) {
        tellUser("warning: ecb uses no initialisation vector; the one given is ignored");
    }

    InputFile input(job.inPath);
    OutputFile output(job.outPath, input.identity());
    std::unique_ptr<ProgressBar> progress;
    if (showProgress(job.progress, input)) {
        progress =
            std::make_unique<ProgressBar>(input.size(), os::isTerminal(os::StandardStream::Error));
    }

    PipelineSettings pipeline;
    pipeline.padding = job.padding;
    pipeline.callSize = static_cast<std::size_t>(job.bufferSize);
    pipeline.unit = static_cast<std::size_t>(job.unit);
    // The armour wraps the cipher text's side: the output of encryption, the input of decryption.
    CountingSource counted(input, progress.get(), job.direction == Direction::Decrypt);
    ByteSource* source = &counted;
    ByteSink* sink = &output;
    std::optional<ArmouredSource> armouredInput;
    std::optional<ArmouredSink> armouredOutput;
    if (job.armour != Armour::None && job.direction == Direction::Decrypt) {
        source = &armouredInput.emplace(counted, job.armour);
    } else if (job.armour != Armour::None) {
        sink = &armouredOutput.emplace(output, job.armour);
    }
    const bool plainDecrypt = job.direction == Direction::Decrypt && job.armour == Armour::None &&
                              job.padding == Padding::Pkcs7;
    const PipelineResult result = plainDecrypt
                                      ? decryptingPlainInput(session, counted, *sink, pipeline)
                                      : runPipeline(session, *source, *sink, pipeline, nullptr);
    if (armouredOutput) {
        armouredOutput->finish();
    }
    if (progress) {
        progress->finish();
    }
    input.checkUnchanged(counted.count());
    output.commit();
    if (result.bytesLeftAsTheyWere > 0) {
        tellUser(untransformedNote(job, result.bytesLeftAsTheyWere));
    }
    return ExitSuccess;
}

int runRandomKey(bool oddParity) {
    ControlSession session(findLibrary());
    printKey(session.randomKey(oddParity));
    return ExitSuccess;
}

int runWeakKey(const TextSource& key) {
    ControlSession session(findLibrary());
    const SecretText text = checkedKeyText(session, key);
    switch (weaknessOf(session, text)) {
        case Weakness::Exact:
            printLine("weak: the key is one of the DES weak or semi-weak keys; do not use it");
            return ExitFailure;
        case Weakness::IgnoringParity:
            printLine(
                "weak: once its parity bits are ignored (DES never reads them), the key is "
                "one of the DES weak or semi-weak keys; do not use it");
            return ExitFailure;
        case Weakness::None:
            break;
    }
    printLine("not weak: the key is not a DES weak or semi-weak key");
    return ExitSuccess;
}

int runSetParity(const TextSource& key) {
    ControlSession session(findLibrary());
    printKey(session.withOddParity(readKeyText(key, "key")));
    return ExitSuccess;
}

int runVersion() {
    ControlSession session(findLibrary());
    printLine("morvane " + session.version() + " (the Tarnwell control's Version)");
    return ExitSuccess;
}

}  // namespace morvane::cli
