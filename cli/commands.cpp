#include "cli/commands.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
#include "os/secret_memory.hpp"
#include "os/terminal.hpp"
#include "os/termination.hpp"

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
    CountingSource(ByteSource& inner, ProgressBar* progress, RunProgress* run, bool keepStart)
        : inner_(inner), progress_(progress), run_(run), keepStart_(keepStart) {}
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
        if (run_ != nullptr && length > 0) {
            run_->add(length);
        }
        return length;
    }
    std::uint64_t count() const { return count_; }
    std::span<const std::uint8_t> start() const { return {start_.data(), startLength_}; }

  private:
    ByteSource& inner_;
    ProgressBar* progress_;
    RunProgress* run_;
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

// Padded cipher text of a known size that is not whole blocks fails before anything is written,
// standard output too, which cannot be taken back.
void checkWholeBlocks(InputFile& input) {
    const auto size = input.bytesLeft();
    if (!size || (*size > 0 && *size % MV_BLOCK_BYTES == 0)) {
        return;
    }
    std::array<std::uint8_t, Base64LineLength * 2> start{};
    const std::size_t got = input.read(start);
    std::string message = notWholeBlocks(*size);
    if (looksLikeBase64(std::span<const std::uint8_t>(start.data(), got))) {
        message += " (is it base64? give -a)";
    }
    throw ToolError(ExitFailure, message);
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

namespace {

ControlSettings settingsOf(const CipherJob& job) {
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
    return settings;
}

void warnOfSettings(ControlSession& session, const CipherJob& job,
                    const ControlSettings& settings) {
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
}

// One input through a configured session into one output, all or nothing. `inPlace` lets the
// output replace the input itself (through a temporary file and a rename all the same).
void transformOne(ControlSession& session, const CipherJob& job, const std::string& inPath,
                  const std::string& outPath, bool inPlace, RunProgress* run,
                  const std::string& named) {
    if (outPath.empty() && job.direction == Direction::Encrypt && job.armour == Armour::None &&
        os::isTerminal(os::StandardStream::Output)) {
        throw ToolError(ExitUsage,
                        "cipher text is binary and standard output is a terminal: give -a "
                        "(base64) or --hex for text, or -o FILE, or send standard output to a "
                        "file or a pipe");
    }
    const bool plainDecrypt = job.direction == Direction::Decrypt && job.armour == Armour::None &&
                              job.padding == Padding::Pkcs7;
    InputFile input(inPath);
    if (plainDecrypt) {
        checkWholeBlocks(input);
    }
    OutputFile output(outPath, inPlace ? os::FileIdentity{} : input.identity());
    std::unique_ptr<ProgressBar> progress;
    if (run == nullptr && showProgress(job.progress, input)) {
        progress =
            std::make_unique<ProgressBar>(input.size(), os::isTerminal(os::StandardStream::Error));
    }

    PipelineSettings pipeline;
    pipeline.padding = job.padding;
    pipeline.callSize = static_cast<std::size_t>(job.bufferSize);
    pipeline.unit = static_cast<std::size_t>(job.unit);
    // The armour wraps the cipher text's side: the output of encryption, the input of decryption.
    CountingSource counted(input, progress.get(), run, job.direction == Direction::Decrypt);
    ByteSource* source = &counted;
    ByteSink* sink = &output;
    std::optional<ArmouredSource> armouredInput;
    std::optional<ArmouredSink> armouredOutput;
    if (job.armour != Armour::None && job.direction == Direction::Decrypt) {
        source = &armouredInput.emplace(counted, job.armour);
    } else if (job.armour != Armour::None) {
        sink = &armouredOutput.emplace(output, job.armour);
    }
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
        tellUser(named + untransformedNote(job, result.bytesLeftAsTheyWere));
    }
}

// The sum of the inputs' sizes, when every one has a size, for the progress of a run.
std::optional<std::uint64_t> totalSize(const std::vector<std::string>& files) {
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        try {
            const auto size = InputFile(file).size();
            if (!size) {
                return std::nullopt;
            }
            total += *size;
        } catch (const ToolError&) {
            // Its worker names the problem; it adds nothing to the run's bytes.
        }
    }
    return total;
}

std::string filesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// Many files: `job.jobs` workers, each with a session of its own, take the next file until
// none is left. A file's failure is named with the file and the others go on.
int runFiles(const CipherJob& job, const ControlSettings& settings) {
    const std::string library = findLibrary();
    std::vector<std::unique_ptr<ControlSession>> sessions;
    for (unsigned worker = 0; worker < job.jobs; ++worker) {
        sessions.push_back(std::make_unique<ControlSession>(library));
        sessions.back()->configure(settings);
    }
    warnOfSettings(*sessions.front(), job, settings);

    std::unique_ptr<RunProgress> progress;
    const bool onTerminal = os::isTerminal(os::StandardStream::Error);
    if (job.progress == ProgressChoice::Shown ||
        (job.progress == ProgressChoice::Automatic && onTerminal)) {
        const auto total = totalSize(job.files);
        if (job.progress == ProgressChoice::Shown || (total && *total >= LargeInput)) {
            progress = std::make_unique<RunProgress>(job.files.size(), total, onTerminal);
        }
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto fail = [&](const std::string& file, const std::string& why) {
        ++failed;
        tellUser("'" + file + "': " + why);
    };
    const auto work = [&](ControlSession& session) {
        bool fresh = true;  // configured, and no file through it yet
        for (std::size_t index = next++; index < job.files.size(); index = next++) {
            const std::string& file = job.files[index];
            try {
                if (!std::exchange(fresh, false)) {
                    session.configure(settings);  // a stream of its own for each file
                }
                const std::string out = outputPathOf(job, file);
                if (out.empty()) {
                    throw ToolError(ExitFailure,
                                    "the name does not end in '" + job.suffix +
                                        "', so it has no output name; give --out-dir DIR");
                }
                transformOne(session, job, file, out, job.inPlace, progress.get(),
                             "'" + file + "': ");
            } catch (const ToolError& error) {
                fail(file, error.what());
            } catch (const std::exception& error) {
                fail(file, std::string("unexpected failure: ") + error.what());
            }
            if (progress) {
                progress->fileDone();
            }
        }
        // What the work left in this thread's dead frames and registers.
        os::clearStackAndRegisters();
    };
    // The workers leave the signals that end the run to this thread, from their start on.
    std::vector<std::thread> workers;
    os::leaveTerminationToFirstThread();
    for (unsigned worker = 1; worker < job.jobs; ++worker) {
        try {
            workers.emplace_back(work, std::ref(*sessions[worker]));
        } catch (const std::system_error&) {
            break;  // no thread to spare: the workers started take the files all the same
        }
    }
    os::takeTerminationInThisThread();
    work(*sessions.front());
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (progress) {
        progress->finish();
    }
    if (failed > 0) {
        tellUser(std::to_string(failed.load()) + " of " + filesText(job.files.size()) + " failed");
        return ExitFailure;
    }
    tellUser(filesText(job.files.size()) + " done, none failed");
    return ExitSuccess;
}

}  // namespace

int runCipher(const CipherJob& job) {
    const ControlSettings settings = settingsOf(job);
    if (!job.files.empty()) {
        return runFiles(job, settings);
    }
    ControlSession session(findLibrary());
    session.configure(settings);
    warnOfSettings(session, job, settings);
    transformOne(session, job, job.inPath, job.outPath, false, nullptr, {});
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
