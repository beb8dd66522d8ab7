/*
 * Declares the options of a cipher command and turns what was typed into a checked CipherJob.
 * Parsing leaves plain strings and flags for what was given in CipherOptions; resolveCipherJob
 * then settles mode, width, padding and buffer size in that order, since a later step reads what
 * an earlier one stored. Combinations that cannot work end in a usage error. Key and vector files
 * are not opened here: the job holds a path, a descriptor's number or a pointer to held text. From
 * the finished job, outputPathOf tells where one file's output goes.
 */
#include "cli/options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// Names stay in lower case, because sameIgnoringCase lowers the typed side alone, and messages
// list them in this order. They are whole string literals, so modeName may hand out data() as a C
// string.
constexpr std::array<std::pair<std::string_view, Mode>, 4> ModeNames{{
    {"ecb", Mode::Ecb},
    {"cbc", Mode::Cbc},
    {"cfb", Mode::Cfb},
    {"ofb", Mode::Ofb},
}};

constexpr std::array<std::pair<std::string_view, Padding>, 3> PaddingNames{{
    {"pkcs7", Padding::Pkcs7},
    {"stream", Padding::Stream},
    {"none", Padding::None},
}};

// The modes named by `pick` (all of them, or those of one kind) as a sentence lists them:
// "ecb, cbc, cfb or ofb", "cfb and ofb".
enum class ModeKind { Any, Block, Feedback };
// One name is held back in `pending`, so that the last join can go before the final one. For Any
// and " or ": ecb waits, cbc moves it into the list, cfb adds ", cbc", ofb adds ", cfb", and the
// end adds " or ofb". At the first move `listed` is 1, so no comma is written.
std::string modeList(ModeKind pick, std::string_view lastJoin) {
    std::string list;
    std::size_t listed = 0;
    std::string_view pending;
    for (const auto& [name, mode] : ModeNames) {
        const bool feedback = mv_is_feedback_mode(static_cast<int>(mode)) != 0;
        if (pick != ModeKind::Any && feedback != (pick == ModeKind::Feedback)) {
            continue;
        }
        if (!pending.empty()) {
            list += listed > 1 ? ", " : "";
            list += pending;
        }
        pending = name;
        ++listed;
    }
    if (listed > 1) {
        list += lastJoin;
    }
    list += pending;
    return list;
}

// The width of ecb and cbc, and the default feedback width.
constexpr int FullWidth = 64;
constexpr int BitsPerByte = 8;

[[noreturn]] void usage(const std::string& message) {
    throw ToolError(ExitUsage, message);
}

// The sizes are compared first, or std::equal could read past the end of `name`. The cast matters
// because std::tolower is undefined for a negative char, such as a byte of UTF-8 text where char
// is signed.
bool sameIgnoringCase(std::string_view typed, std::string_view name) {
    return typed.size() == name.size() &&
           std::equal(typed.begin(), typed.end(), name.begin(), [](char left, char right) {
               return std::tolower(static_cast<unsigned char>(left)) == right;
           });
}

// The one place a typed name becomes a choice: any case, whole names only, nothing else.
template <typename Choice, std::size_t Count>
Choice choiceNamed(const std::array<std::pair<std::string_view, Choice>, Count>& names,
                   const std::string& typed, const std::string& option,
                   const std::string& choices) {
    for (const auto& [name, choice] : names) {
        if (sameIgnoringCase(typed, name)) {
            return choice;
        }
    }
    usage(option + " takes " + choices + ", not '" + typed + "'");
}

// A whole decimal number within [lowest, highest], or a usage error that says what is wanted.
int numberNamed(const std::string& typed, const std::string& option, int lowest, int highest,
                const std::string& wanted) {
    int value = 0;
    const char* const end = typed.data() + typed.size();
    const auto [stop, error] = std::from_chars(typed.data(), end, value);
    // std::from_chars takes no leading space or plus sign and reports overflow as an error. It
    // stops at the first character that is no digit, so "12x" is refused because `stop` is short
    // of the end.
    if (typed.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
        usage(option + " takes " + wanted + ", not '" + typed + "'");
    }
    return value;
}

int feedbackWidth(const CipherOptions& options) {
    constexpr const char* Wanted = "8 to 64 in steps of 8";
    if (!options.blockBitsGiven) {
        return FullWidth;
    }
    const int bits = numberNamed(options.blockBits, "--block-size", 0, FullWidth, Wanted);
    if (mv_is_feedback_width(bits) == 0) {
        usage(std::string("--block-size takes ") + Wanted + ", not '" + options.blockBits + "'");
    }
    return bits;
}

// Needs job.mode. The unit is the width in bytes: 8 bits give 1, 24 give 3, 64 give 8. In ecb and
// cbc an explicit 64 is accepted, as it changes nothing, and another width is refused rather than
// ignored.
void resolveWidth(CipherJob& job, const CipherOptions& options) {
    const int bits = feedbackWidth(options);
    if (mv_is_feedback_mode(static_cast<int>(job.mode)) != 0) {
        job.blockBits = bits;
        job.unit = bits / BitsPerByte;
        return;
    }
    if (bits != FullWidth) {
        usage("--block-size applies to " + modeList(ModeKind::Feedback, " and ") + "; " +
              modeName(job.mode) + " works on 64-bit blocks");
    }
    job.blockBits = FullWidth;
    job.unit = FullWidth / BitsPerByte;
}

// Needs job.mode. An empty name means the default of the mode's kind. A given name must suit that
// kind: pkcs7 goes with block modes and stream with feedback modes, while none passes both tests
// and fits either.
void resolvePadding(CipherJob& job, const CipherOptions& options) {
    const bool feedback = mv_is_feedback_mode(static_cast<int>(job.mode)) != 0;
    if (options.padding.empty()) {
        job.padding = feedback ? Padding::Stream : Padding::Pkcs7;
        return;
    }
    job.padding = choiceNamed(PaddingNames, options.padding, "--padding", "pkcs7, stream or none");
    if (job.padding == Padding::Pkcs7 && feedback) {
        usage("--padding pkcs7 applies to " + modeList(ModeKind::Block, " and ") + "; " +
              modeName(job.mode) + " needs no padding (its default is --padding stream)");
    }
    if (job.padding == Padding::Stream && !feedback) {
        usage("--padding stream applies to " + modeList(ModeKind::Feedback, " and ") + "; " +
              modeName(job.mode) + " works on whole blocks (its default is --padding pkcs7)");
    }
}

void resolveBufferSize(CipherJob& job, const CipherOptions& options) {
    job.bufferSize = options.bufferSizeGiven
                         ? numberNamed(options.bufferSize, "--buffer-size", 1, MV_BUFFER_SIZE_MAX,
                                       "a number of bytes from 1 to 32767")
                         : defaultBufferSize(job.unit);
    // With a unit of 8, 1000 is accepted (125 units) and 1001 is refused, unless the padding is
    // none. The unit and the padding must therefore be settled before this runs.
    if (job.padding == Padding::None || job.bufferSize % job.unit == 0) {
        return;
    }
    usage("with --padding " + std::string(paddingName(job.padding)) +
          " the buffer size must be a multiple of " + std::to_string(job.unit) +
          " bytes; use --padding none for the control's own handling of partial units");
}

// An empty result stands for the standard stream. An empty name that was typed, as an unset shell
// variable gives, is refused so that it is not taken for that stream.
std::string pathOf(const std::string& typed, bool given, const char* option) {
    if (given && typed.empty()) {
        usage(std::string(option) + " needs a file name; give - for the standard stream");
    }
    return typed == "-" ? std::string() : typed;
}

bool isSeparator(char letter) {
#if defined(_WIN32)
    return letter == '/' || letter == '\\';
#else
    return letter == '/';
#endif
}

// The pointer leads into the CipherOptions, so those must outlive the job and stay unchanged while
// its key or vector may still be read.
const SecretText* heldText(const std::optional<SecretText>& text) {
    return text ? &*text : nullptr;
}

// Separators at the end go first, so "a/b/" gives "b" and not an empty name. The size test keeps
// one character: "/" stays as it is, and its leaf is empty.
std::string leafOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && isSeparator(trimmed.back())) {
        trimmed.pop_back();
    }
    std::size_t start = trimmed.size();
    while (start > 0 && !isSeparator(trimmed[start - 1])) {
        --start;
    }
    return trimmed.substr(start);
}

unsigned jobsOf(const CipherOptions& options) {
    if (!options.jobsGiven) {
        // hardware_concurrency may return 0 when the number is not known; one worker is then used.
        return std::max(1U, std::thread::hardware_concurrency());
    }
    const std::string& text = options.jobs;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > MostJobs) {
        usage("-j/--jobs takes a number of workers from 1 to " + std::to_string(MostJobs) +
              ", not '" + text + "'");
    }
    return value;
}

// The output rule of a run of many files, and the mistakes found before any file is read.
void resolveFiles(CipherJob& job, const CipherOptions& options) {
    const int rules =
        (options.outDirGiven ? 1 : 0) + (options.suffixGiven ? 1 : 0) + (options.inPlace ? 1 : 0);
    if (options.files.empty()) {
        if (rules > 0 || options.jobsGiven) {
            usage(std::string(options.outDirGiven   ? "--out-dir"
                              : options.suffixGiven ? "--suffix"
                              : options.inPlace     ? "--in-place"
                                                    : "-j/--jobs") +
                  " is for many files: give them as FILE...");
        }
        return;
    }
    if (options.inGiven || options.outGiven) {
        usage("give the input files as FILE... or one as -i/--in with -o/--out, not both");
    }
    if (rules == 0) {
        usage(
            "FILE... needs a rule for the outputs: --out-dir DIR, --suffix SUFFIX or "
            "--in-place (which replaces each file)");
    }
    if (rules > 1) {
        usage("give one of --out-dir, --suffix and --in-place");
    }
    if (options.outDirGiven && options.outDir.empty()) {
        usage("--out-dir needs a folder's name");
    }
    // A separator in the suffix would make outputPathOf name a place in another folder, and an
    // empty suffix would make encryption write to the input's own name.
    if (options.suffixGiven &&
        (options.suffix.empty() ||
         std::any_of(options.suffix.begin(), options.suffix.end(), isSeparator))) {
        usage("--suffix takes an ending for file names, such as .des, not '" + options.suffix +
              "'");
    }
    // Keyed by the name in the output folder, with the file as given for the message: "a/x.txt"
    // and "b/x.txt" share the leaf "x.txt" and would overwrite one another.
    std::map<std::string, std::string> leaves;
    std::set<std::string_view> named;
    for (const std::string& file : options.files) {
        if (file.empty() || file == "-") {
            usage("FILE... names files: give standard input as -i - with -o");
        }
        // Twice in one run, a file would be read while another worker replaces it.
        if (!named.insert(file).second) {
            usage("'" + file + "' is given twice; give each file once");
        }
        if (options.outDirGiven) {
            const auto [place, added] = leaves.emplace(leafOf(file), file);
            if (!added) {
                usage("'" + place->second + "' and '" + file + "' would both be written to '" +
                      options.outDir + "/" + place->first + "'");
            }
        }
    }
    job.files = options.files;
    job.outDir = options.outDir;
    job.suffix = options.suffix;
    job.inPlace = options.inPlace;
    // No more workers than files: 8 asked for 3 files gives 3. jobsOf returns at least 1 and the
    // list is not empty here, so the result is at least 1.
    job.jobs = static_cast<unsigned>(std::min<std::size_t>(jobsOf(options), options.files.size()));
}

// Standard input carries one thing: the data, the key or the vector.
void checkStandardInput(const CipherJob& job) {
    const bool keyThere = job.key.descriptor == 0;
    const bool ivThere = job.iv && job.iv->descriptor == 0;
    if (keyThere && ivThere) {
        usage(
            "the key and the vector cannot both come from standard input: give one of them "
            "as a file or another descriptor");
    }
    // Reads the paths and files that pathOf and resolveFiles settled, so it runs after them. An
    // empty inPath means standard input unless FILE... was given; with files, standard input is
    // free for the key or the vector.
    if ((keyThere || ivThere) && job.inPath.empty() && job.files.empty()) {
        usage(std::string(keyThere ? "the key" : "the vector") +
              " comes from standard input, so the data cannot: give -i FILE, or the key as "
              "--key-fd N");
    }
}

}  // namespace

TextSource fileSource(const std::string& path) {
    // Names of standard input are standard input, which may carry the data as well.
    if (path == "-" || path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0") {
        // The last field is the descriptor. readKeyText looks at it before the file, so 0 is
        // enough to send it to standard input, and checkStandardInput can then see the clash with
        // the data.
        return {{}, false, nullptr, 0};
    }
    return {path, true};
}

TextSource descriptorSource(const std::string& typed, const char* option) {
    int number = -1;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), number);
    // std::from_chars accepts a minus sign for an int, so "-1" is read in full and needs the test
    // for a negative number; readKeyText takes a negative one to mean no descriptor.
    if (error != std::errc() || end != typed.data() + typed.size() || number < 0) {
        usage(std::string(option) + " takes a descriptor's number, such as 3, not '" + typed + "'");
    }
    return {{}, false, nullptr, number};
}

// Expects a job from a run of many files, where resolveFiles has made sure of one output rule.
// With the suffix .des, encryption turns "d/a.txt" into "d/a.txt.des" and decryption turns that
// back. An empty result means that decryption found no suffix it could take off, so it is not a
// path to write to.
std::string outputPathOf(const CipherJob& job, const std::string& file) {
    if (job.inPlace) {
        return file;
    }
    if (!job.outDir.empty()) {
        std::string path = job.outDir;
        if (!isSeparator(path.back())) {
            path += '/';
        }
        return path + leafOf(file);
    }
    if (job.direction == Direction::Encrypt) {
        return file + job.suffix;
    }
    const std::string leaf = leafOf(file);
    // A file named just ".des" would be left with no name, so the leaf must be longer than the
    // suffix. The leaf ignores separators at the end and `file` does not: for "a.des/" the leaf
    // ends in the suffix but the path does not, and the cut below would take the wrong characters.
    if (leaf.size() <= job.suffix.size() || !leaf.ends_with(job.suffix) ||
        !file.ends_with(job.suffix)) {
        return {};
    }
    return file.substr(0, file.size() - job.suffix.size());
}

int defaultBufferSize(int unit) {
    // Integer division drops the remainder: with a limit of 8192 a unit of 3 gives 2730 * 3 =
    // 8190. The unit must not be 0.
    return DefaultBufferLimit / unit * unit;
}

const char* modeName(Mode mode) {
    for (const auto& [name, choice] : ModeNames) {
        if (choice == mode) {
            return name.data();
        }
    }
    return "ecb";
}

const char* paddingName(Padding padding) {
    for (const auto& [name, choice] : PaddingNames) {
        if (choice == padding) {
            return name.data();
        }
    }
    return "none";
}

// The parser keeps references to `into`, in the bound fields and in the lambdas, so `into` must
// stay in place until parsing is over. The lambdas set a flag when a value arrives, which tells an
// option given with an empty value from one left out.
void addCipherOptions(CLI::App& command, CipherOptions& into) {
    command.add_option("-m,--mode", into.mode, modeList(ModeKind::Any, " or ") + " (default: cbc)")
        ->type_name("MODE");
    command
        .add_option("-b,--block-size", into.blockBits,
                    "feedback width in bits for " + modeList(ModeKind::Feedback, " and ") +
                        ": 8 to 64 in steps of 8 (default: 64)")
        ->type_name("BITS")
        ->each([&into](const std::string&) { into.blockBitsGiven = true; });
    // --key and --iv are both bound to parsedText, so after parsing it cannot tell which of them
    // it came from. resolveCipherJob reads keyText and ivText instead, which must be filled before
    // it is called.
    auto* key = command.add_option("-k,--key", into.parsedText, "key as 16 hexadecimal digits")
                    ->type_name("HEX")
                    ->each([&into](const std::string&) { into.keyGiven = true; });
    auto* keyFile = command
                        .add_option("--key-file", into.keyFile,
                                    "file whose first line holds the key (safer than --key)")
                        ->type_name("FILE")
                        ->each([&into](const std::string&) { into.keyFileGiven = true; });
    key->excludes(keyFile);
    auto* keyDescriptor =
        command
            .add_option("--key-fd", into.keyDescriptor,
                        "read the key from descriptor N (0: standard input), as gpg's "
                        "--passphrase-fd")
            ->type_name("N")
            ->each([&into](const std::string&) { into.keyDescriptorGiven = true; });
    // With the exclusion above, the three pairs are covered, so a parsed command line has at most
    // one source for the key; the vector's options follow the same pattern.
    keyDescriptor->excludes(key);
    keyDescriptor->excludes(keyFile);
    auto* iv =
        command
            .add_option("-v,--iv", into.parsedText,
                        "initialisation vector as 16 hexadecimal digits (needed except in ecb)")
            ->type_name("HEX")
            ->each([&into](const std::string&) { into.ivGiven = true; });
    auto* ivFile = command
                       .add_option("--iv-file", into.ivFile,
                                   "file whose first line holds the initialisation vector")
                       ->type_name("FILE")
                       ->each([&into](const std::string&) { into.ivFileGiven = true; });
    iv->excludes(ivFile);
    auto* ivDescriptor =
        command
            .add_option("--iv-fd", into.ivDescriptor,
                        "read the initialisation vector from descriptor N (0: standard input)")
            ->type_name("N")
            ->each([&into](const std::string&) { into.ivDescriptorGiven = true; });
    ivDescriptor->excludes(iv);
    ivDescriptor->excludes(ivFile);
    command
        .add_option("--buffer-size", into.bufferSize,
                    "bytes per call to the control, 1 to 32767 (default: the largest multiple "
                    "of the unit not above 8192)")
        ->type_name("N")
        ->each([&into](const std::string&) { into.bufferSizeGiven = true; });
    command
        .add_option("--padding", into.padding,
                    "pkcs7 (default in ecb and cbc), stream (default in cfb and ofb: a last "
                    "partial unit is encrypted as openssl does) or none (the control's own "
                    "behaviour: partial units stay as they were)")
        ->type_name("NAME");
    command.add_flag("--parity-check", into.parityCheck,
                     "refuse a key whose bytes do not all have odd parity");
    auto* base64 = command.add_flag("-a,--base64", into.base64,
                                    "the cipher text is base64, as openssl enc -a writes and "
                                    "reads it: encrypt writes it, decrypt reads it");
    auto* hex = command.add_flag("--hex", into.hex,
                                 "the cipher text is hexadecimal text: encrypt writes it on one "
                                 "line, decrypt reads it");
    base64->excludes(hex);
    command.add_option("-i,--in", into.inPath, "input file (default, or -: standard input)")
        ->type_name("FILE")
        ->each([&into](const std::string&) { into.inGiven = true; });
    command
        .add_option("-o,--out", into.outPath,
                    "output file (default, or -: standard output); a regular file is replaced "
                    "only when all went well, a pipe or device is written as a stream")
        ->type_name("FILE")
        ->each([&into](const std::string&) { into.outGiven = true; });
    command
        .add_option("FILE", into.files,
                    "files to transform, each to its own output (with --out-dir, --suffix or "
                    "--in-place)")
        ->type_name("");
    command
        .add_option("--out-dir", into.outDir, "with FILE...: write each output in DIR, by its name")
        ->type_name("DIR")
        ->each([&into](const std::string&) { into.outDirGiven = true; });
    command
        .add_option("--suffix", into.suffix,
                    "with FILE...: encrypt writes FILE.SUFFIX, decrypt takes SUFFIX off (a name "
                    "without it fails)")
        ->type_name("SUFFIX")
        ->each([&into](const std::string&) { into.suffixGiven = true; });
    command.add_flag("--in-place", into.inPlace,
                     "with FILE...: replace each file by its output (still all or nothing)");
    command
        .add_option("-j,--jobs", into.jobs,
                    "with FILE...: files transformed at once (default: the number of cores)")
        ->type_name("N")
        ->each([&into](const std::string&) { into.jobsGiven = true; });
    auto* progress =
        command.add_flag("--progress", into.progress, "show a progress bar on standard error");
    auto* noProgress = command.add_flag("--no-progress", into.noProgress, "show no progress bar");
    progress->excludes(noProgress);
}

// Stops at the first mistake, so the order of the steps also decides which message the user gets.
CipherJob resolveCipherJob(Direction direction, const CipherOptions& options) {
    CipherJob job;
    job.direction = direction;
    job.mode = choiceNamed(ModeNames, options.mode, "--mode", modeList(ModeKind::Any, " or "));
    resolveWidth(job, options);
    resolvePadding(job, options);
    resolveBufferSize(job, options);

    if (!options.keyGiven && !options.keyFileGiven && !options.keyDescriptorGiven) {
        usage("a key is needed: give --key-file FILE or -k/--key HEX");
    }
    job.key = options.keyDescriptorGiven ? descriptorSource(options.keyDescriptor, "--key-fd")
              : options.keyFileGiven     ? fileSource(options.keyFile)
                                         : TextSource{{}, false, heldText(options.keyText)};

    // In ecb the control accepts a vector and does not use it; it is passed on all the same,
    // so that bad vector text is refused there too.
    if (options.ivGiven || options.ivFileGiven || options.ivDescriptorGiven) {
        job.iv = options.ivDescriptorGiven ? descriptorSource(options.ivDescriptor, "--iv-fd")
                 : options.ivFileGiven     ? fileSource(options.ivFile)
                                           : TextSource{{}, false, heldText(options.ivText)};
    } else if (job.mode != Mode::Ecb) {
        // ecb is the one mode that may go without a vector; the job's iv then stays unset, as
        // checkStandardInput allows for.
        usage(std::string(modeName(job.mode)) +
              " needs an initialisation vector: give --iv-file FILE or -v/--iv HEX");
    }

    job.parityCheck = options.parityCheck;
    if (options.base64) {
        job.armour = Armour::Base64;
    } else if (options.hex) {
        job.armour = Armour::Hex;
    }
    job.inPath = pathOf(options.inPath, options.inGiven, "-i/--in");
    job.outPath = pathOf(options.outPath, options.outGiven, "-o/--out");
    resolveFiles(job, options);
    checkStandardInput(job);
    if (options.progress) {
        job.progress = ProgressChoice::Shown;
    } else if (options.noProgress) {
        job.progress = ProgressChoice::Hidden;
    }
    return job;
}

}  // namespace morvane::cli
