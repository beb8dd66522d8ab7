#include "cli/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
// kept its size: with text armour the pipeline sees fewer bytes than the file holds.
class CountingSource : public ByteSource {
  public:
    CountingSource(ByteSource& inner, ProgressBar* progress) : inner_(inner), progress_(progress) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t length = inner_.read(into);
        count_ += length;
        if (progress_ != nullptr) {
            progress_->update(count_);
        }
        return length;
    }
    std::uint64_t count() const { return count_; }

  private:
    ByteSource& inner_;
    ProgressBar* progress_;
    std::uint64_t count_ = 0;
};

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
    const std::size_t length = key.view().size() + 1;
    std::size_t written = 0;
    while (written < length) {
        // A key line is a few bytes: the count fits every system's write.
        const auto done =
            ::write(STDOUT_FILENO, line.data() + written, static_cast<unsigned>(length - written));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            throw ToolError(ExitFailure, "cannot write to standard output");
        }
        written += static_cast<std::size_t>(done);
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

    InputFile input(job.inPath);
    OutputFile output(job.outPath, input.identity());
    std::unique_ptr<ProgressBar> progress;
    if (showProgress(job.progress, input)) {
        progress = std::make_unique<ProgressBar>(input.size());
    }

    PipelineSettings pipeline;
    pipeline.padding = job.padding;
    pipeline.callSize = static_cast<std::size_t>(job.bufferSize);
    pipeline.unit = static_cast<std::size_t>(job.unit);
    // The armour wraps the cipher text's side: the output of encryption, the input of decryption.
    CountingSource counted(input, progress.get());
    ByteSource* source = &counted;
    ByteSink* sink = &output;
    std::optional<ArmouredSource> armouredInput;
    std::optional<ArmouredSink> armouredOutput;
    if (job.armour != Armour::None && job.direction == Direction::Decrypt) {
        source = &armouredInput.emplace(counted, job.armour);
    } else if (job.armour != Armour::None) {
        sink = &armouredOutput.emplace(output, job.armour);
    }
    const PipelineResult result = runPipeline(session, *source, *sink, pipeline, nullptr);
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
