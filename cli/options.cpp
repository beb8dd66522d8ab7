#include "cli/options.hpp"

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

Mode parseMode(const std::string& name) {
    if (name == "ecb") {
        return Mode::Ecb;
    }
    if (name == "cbc") {
        return Mode::Cbc;
    }
    if (name == "cfb") {
        return Mode::Cfb;
    }
    return Mode::Ofb;  // the option's validator lets only the four names through
}

bool isFeedbackMode(Mode mode) {
    return mode == Mode::Cfb || mode == Mode::Ofb;
}

[[noreturn]] void usage(const std::string& message) {
    throw ToolError(ExitUsage, message);
}

}  // namespace

int defaultBufferSize(int unit) {
    return DefaultBufferLimit / unit * unit;
}

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::Ecb:
            return "ecb";
        case Mode::Cbc:
            return "cbc";
        case Mode::Cfb:
            return "cfb";
        case Mode::Ofb:
            return "ofb";
    }
    return "ecb";
}

void addCipherOptions(CLI::App& command, CipherOptions& into) {
    command.add_option("-m,--mode", into.mode, "ecb, cbc, cfb or ofb")
        ->check(CLI::IsMember({"ecb", "cbc", "cfb", "ofb"}, CLI::ignore_case))
        ->capture_default_str();
    command
        .add_option("-b,--block-size", into.blockBits,
                    "feedback width in bits for cfb and ofb: 8 to 64 in steps of 8")
        ->check(CLI::IsMember({8, 16, 24, 32, 40, 48, 56, 64}))
        ->each([&into](const std::string&) { into.blockBitsGiven = true; })
        ->capture_default_str();
    auto* key = command.add_option("-k,--key", into.keyText, "key as 16 hexadecimal digits")
                    ->each([&into](const std::string&) { into.keyGiven = true; });
    auto* keyFile = command
                        .add_option("--key-file", into.keyFile,
                                    "file whose first line holds the key (safer than --key)")
                        ->each([&into](const std::string&) { into.keyFileGiven = true; });
    key->excludes(keyFile);
    auto* iv =
        command
            .add_option("-v,--iv", into.ivText,
                        "initialisation vector as 16 hexadecimal digits (needed except in ecb)")
            ->each([&into](const std::string&) { into.ivGiven = true; });
    auto* ivFile = command
                       .add_option("--iv-file", into.ivFile,
                                   "file whose first line holds the initialisation vector")
                       ->each([&into](const std::string&) { into.ivFileGiven = true; });
    iv->excludes(ivFile);
    command
        .add_option("--buffer-size", into.bufferSize,
                    "bytes per call to the control, 1 to 32767 (default: the largest multiple "
                    "of the unit not above 8192)")
        ->check(CLI::Range(1, MaxBufferSize));
    command
        .add_option("--padding", into.padding,
                    "pkcs7 (default in ecb and cbc) or none (the control's own behaviour; "
                    "default in cfb and ofb)")
        ->check(CLI::IsMember({"pkcs7", "none"}, CLI::ignore_case));
    command.add_flag("--parity-check", into.parityCheck,
                     "refuse a key whose bytes do not all have odd parity");
    auto* base64 = command.add_flag("-a,--base64", into.base64,
                                    "the cipher text is base64, as openssl enc -a writes and "
                                    "reads it: encrypt writes it, decrypt reads it");
    auto* hex = command.add_flag("--hex", into.hex,
                                 "the cipher text is hexadecimal text: encrypt writes it on one "
                                 "line, decrypt reads it");
    base64->excludes(hex);
    command.add_option("-i,--in", into.inPath, "input file (default: standard input)");
    command.add_option("-o,--out", into.outPath,
                       "output file (default: standard output); written only when all went well");
    auto* progress =
        command.add_flag("--progress", into.progress, "show a progress bar on standard error");
    auto* noProgress = command.add_flag("--no-progress", into.noProgress, "show no progress bar");
    progress->excludes(noProgress);
}

CipherJob resolveCipherJob(Direction direction, const CipherOptions& options) {
    CipherJob job;
    job.direction = direction;
    job.mode = parseMode(options.mode);
    const bool feedback = isFeedbackMode(job.mode);

    if (feedback) {
        // The option's check lets an empty value through as 0: refuse any width the control
        // would not take rather than divide by a unit of no bytes.
        if (options.blockBits < 8 || options.blockBits > 64 || options.blockBits % 8 != 0) {
            usage("--block-size must be 8 to 64 in steps of 8");
        }
        job.blockBits = options.blockBits;
        job.unit = options.blockBits / 8;
    } else {
        if (options.blockBitsGiven && options.blockBits != 64) {
            usage(std::string("--block-size applies to cfb and ofb; ") + modeName(job.mode) +
                  " works on 64-bit blocks");
        }
        job.blockBits = 64;
        job.unit = 8;
    }

    if (options.padding.empty()) {
        job.padding = feedback ? Padding::None : Padding::Pkcs7;
    } else if (options.padding == "pkcs7") {
        if (feedback) {
            usage(std::string("--padding pkcs7 applies to ecb and cbc; ") + modeName(job.mode) +
                  " needs no padding (use --padding none)");
        }
        job.padding = Padding::Pkcs7;
    } else {
        job.padding = Padding::None;
    }

    job.bufferSize = options.bufferSize.value_or(defaultBufferSize(job.unit));
    if (job.padding == Padding::Pkcs7 && job.bufferSize % 8 != 0) {
        usage(
            "with --padding pkcs7 the buffer size must be a multiple of 8; "
            "use --padding none for the control's own handling of partial blocks");
    }

    if (!options.keyGiven && !options.keyFileGiven) {
        usage("a key is needed: give --key-file FILE or -k/--key HEX");
    }
    job.key = options.keyFileGiven ? TextSource{options.keyFile, true}
                                   : TextSource{options.keyText, false};

    // In ecb the control accepts a vector and does not use it; it is passed on all the same,
    // so that bad vector text is refused there too.
    if (options.ivGiven || options.ivFileGiven) {
        job.iv = options.ivFileGiven ? TextSource{options.ivFile, true}
                                     : TextSource{options.ivText, false};
    } else if (job.mode != Mode::Ecb) {
        usage(std::string(modeName(job.mode)) +
              " needs an initialisation vector: give --iv-file FILE or -v/--iv HEX");
    }

    job.parityCheck = options.parityCheck;
    if (options.base64) {
        job.armour = Armour::Base64;
    } else if (options.hex) {
        job.armour = Armour::Hex;
    }
    job.inPath = options.inPath == "-" ? std::string() : options.inPath;
    job.outPath = options.outPath == "-" ? std::string() : options.outPath;
    if (options.progress) {
        job.progress = ProgressChoice::Shown;
    } else if (options.noProgress) {
        job.progress = ProgressChoice::Hidden;
    }
    return job;
}

}  // namespace morvane::cli
