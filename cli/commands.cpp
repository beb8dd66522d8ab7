#include "cli/commands.hpp"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/control_session.hpp"
#include "cli/input_file.hpp"
#include "cli/key_text.hpp"
#include "cli/library_path.hpp"
#include "cli/output_file.hpp"
#include "cli/pipeline.hpp"
#include "cli/progress.hpp"
#include "cli/text_armour.hpp"
#include "cli/tool_error.hpp"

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
    return ::isatty(STDERR_FILENO) == 1 && size && *size >= LargeInput;
}

std::string untransformedNote(const CipherJob& job, std::uint64_t count) {
    const std::string verb = job.direction == Direction::Encrypt ? "unencrypted" : "undecrypted";
    return std::to_string(count) + (count == 1 ? " byte stays " : " bytes stay ") + verb +
           ", copied as they were: with --padding none the control transforms only the whole " +
           std::to_string(job.unit) + "-byte units of each call of " +
           std::to_string(job.bufferSize) + " bytes (the last call covers what is left)";
}

// Counts the armoured text read for the progress bar, which measures the input file.
class ProgressSource : public ByteSource {
  public:
    ProgressSource(ByteSource& inner, ProgressBar* progress) : inner_(inner), progress_(progress) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t length = inner_.read(into);
        read_ += length;
        if (progress_ != nullptr) {
            progress_->update(read_);
        }
        return length;
    }

  private:
    ByteSource& inner_;
    ProgressBar* progress_;
    std::uint64_t read_ = 0;
};

void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0) {
        throw ToolError(ExitFailure, "cannot write to standard output");
    }
}

// Key text for the key commands, with the tool's own length rule and the library's verdict.
std::string checkedKeyText(ControlSession& session, const TextSource& key) {
    const std::string text = readKeyText(key, "key");
    session.withOddParity(text);  // refuses text that does not parse, with its status
    return text;
}

}  // namespace

void tellUser(const std::string& message) {
    std::fprintf(stderr, "morvane: %s\n", message.c_str());
}

int runCipher(const CipherJob& job) {
    ControlSettings settings;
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
    if (session.isWeakKey(settings.keyText)) {
        tellUser("warning: the key is a DES weak or semi-weak key; such a key gives away the data");
    }
    session.setDirection(job.direction);

    InputFile input(job.inPath);
    OutputFile output(job.outPath, input.status());
    std::unique_ptr<ProgressBar> progress;
    if (showProgress(job.progress, input)) {
        progress = std::make_unique<ProgressBar>(input.size());
    }

    PipelineSettings pipeline;
    pipeline.direction = job.direction;
    pipeline.padding = job.padding;
    pipeline.callSize = static_cast<std::size_t>(job.bufferSize);
    pipeline.unit = static_cast<std::size_t>(job.unit);
    // The armour wraps the cipher text's side: the output of encryption, the input of decryption.
    ByteSource* source = &input;
    ByteSink* sink = &output;
    ProgressBar* pipelineProgress = progress.get();
    ProgressSource textProgress(input, progress.get());
    std::optional<ArmouredSource> armouredInput;
    std::optional<ArmouredSink> armouredOutput;
    if (job.armour != Armour::None && job.direction == Direction::Decrypt) {
        source = &armouredInput.emplace(textProgress, job.armour);
        pipelineProgress = nullptr;
    } else if (job.armour != Armour::None) {
        sink = &armouredOutput.emplace(output, job.armour);
    }
    const PipelineResult result = runPipeline(session, *source, *sink, pipeline, pipelineProgress);
    if (armouredOutput) {
        armouredOutput->finish();
    }
    if (progress) {
        progress->finish();
    }
    output.commit();
    if (result.bytesLeftAsTheyWere > 0) {
        tellUser(untransformedNote(job, result.bytesLeftAsTheyWere));
    }
    return ExitSuccess;
}

int runRandomKey(bool oddParity) {
    ControlSession session(findLibrary());
    printLine(session.randomKey(oddParity));
    return ExitSuccess;
}

int runWeakKey(const TextSource& key) {
    ControlSession session(findLibrary());
    const std::string text = checkedKeyText(session, key);
    if (session.isWeakKey(text)) {
        printLine("weak: the key is one of the DES weak or semi-weak keys; do not use it");
        return ExitFailure;
    }
    printLine("not weak: the key is not a DES weak or semi-weak key");
    return ExitSuccess;
}

int runSetParity(const TextSource& key) {
    ControlSession session(findLibrary());
    const std::string text = readKeyText(key, "key");
    printLine(session.withOddParity(text));
    return ExitSuccess;
}

int runVersion() {
    ControlSession session(findLibrary());
    printLine("morvane " + session.version() + " (the Tarnwell control's Version)");
    return ExitSuccess;
}

}  // namespace morvane::cli
