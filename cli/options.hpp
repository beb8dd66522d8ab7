// The encrypt and decrypt commands' options: what the command line says, and the job it makes
// once every default is filled in and every combination checked.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/text_armour.hpp"
#include "morvane/tarnwell.h"
#include "secret/secret.hpp"

namespace morvane::cli {

// The values of the control's DESMode property.
enum class Mode { Ecb = MV_MODE_ECB, Cbc = MV_MODE_CBC, Cfb = MV_MODE_CFB, Ofb = MV_MODE_OFB };
enum class Direction { Encrypt, Decrypt };
// pkcs7 pads to whole blocks; Stream encrypts a last partial unit as a stream cipher does;
// None is the control's own behaviour, which leaves partial units as they were.
enum class Padding { Pkcs7, Stream, None };
enum class ProgressChoice { Automatic, Shown, Hidden };

// The default buffer size is the largest multiple of the unit not above this.
constexpr int DefaultBufferLimit = 8192;

// Key or vector text: given on the command line, or the name of a file that holds it.
struct TextSource {
    std::string file;  // the file's name
    bool fromFile = false;
    const SecretText* text = nullptr;  // the text given, held by the options
    int descriptor = -1;               // a descriptor to read it from: 0 for standard input
};

// The options as given, before defaults and checks.
// Choices and numbers are kept as typed and read in resolveCipherJob, which names the option in
// its own words when a value is wrong.
struct CipherOptions {
    std::string mode = "cbc";
    std::string blockBits;   // empty when not given
    std::string bufferSize;  // empty when not given
    bool blockBitsGiven = false;
    bool bufferSizeGiven = false;
    // The key and the vector as given, straight from the command line; the parser itself only
    // sees "<hidden>" (in `parsedText`) where they were.
    std::optional<SecretText> keyText;
    std::string keyFile;
    std::optional<SecretText> ivText;
    std::string ivFile;
    std::string keyDescriptor;  // --key-fd and --iv-fd as typed
    std::string ivDescriptor;
    bool keyDescriptorGiven = false;
    bool ivDescriptorGiven = false;
    std::string parsedText;
    std::string padding;  // empty when not given
    bool parityCheck = false;
    std::string inPath;   // empty or "-" for standard input
    std::string outPath;  // empty or "-" for standard output
    bool progress = false;
    bool noProgress = false;
    // Many files in one run: the inputs, where their outputs go, and how many workers.
    std::vector<std::string> files;
    std::string outDir;
    std::string suffix;
    bool inPlace = false;
    std::string jobs;  // empty when not given
    bool outDirGiven = false;
    bool suffixGiven = false;
    bool jobsGiven = false;
    bool base64 = false;
    bool hex = false;
    // CLI11 reports presence through the option objects; these record it for the checks.
    bool keyGiven = false;
    bool keyFileGiven = false;
    bool ivGiven = false;
    bool ivFileGiven = false;
    bool inGiven = false;
    bool outGiven = false;
};

// Everything the run needs, every default resolved.
struct CipherJob {
    Direction direction = Direction::Encrypt;
    Mode mode = Mode::Cbc;
    int blockBits = 64;
    int unit = 8;  // bytes the control transforms as one: 8 in ecb and cbc, BITS/8 in cfb and ofb
    int bufferSize = 8192;
    Padding padding = Padding::Pkcs7;
    bool parityCheck = false;
    TextSource key;
    std::optional<TextSource> iv;  // always given outside ecb
    std::string inPath;            // empty for standard input
    std::string outPath;           // empty for standard output
    ProgressChoice progress = ProgressChoice::Automatic;
    Armour armour = Armour::None;  // of the cipher text: the output of encrypt, input of decrypt
    // Many files: each input's output is in `outDir` under its own name, or the input's name
    // with `suffix` added (encrypt) or taken off (decrypt), or the input itself.
    std::vector<std::string> files;
    std::string outDir;
    std::string suffix;
    bool inPlace = false;
    unsigned jobs = 1;  // workers, at most one a file
};

// Where the output of `file` goes in a run of many files; empty when the name cannot have one
// (decrypting a name that does not end in the suffix).
std::string outputPathOf(const CipherJob& job, const std::string& file);

// A key file's name; "-" is standard input.
TextSource fileSource(const std::string& path);
// The descriptor --key-fd or --iv-fd (`option`) names; ToolError with ExitUsage for no number.
TextSource descriptorSource(const std::string& typed, const char* option);

// The largest number of workers -j takes.
constexpr unsigned MostJobs = 1024;

// Declares the options of `morvane encrypt` / `morvane decrypt` on `command`, filling `into`.
void addCipherOptions(CLI::App& command, CipherOptions& into);

// Fills in the defaults and checks the combinations; a ToolError with ExitUsage names the
// first problem.
CipherJob resolveCipherJob(Direction direction, const CipherOptions& options);

// The default buffer size for a unit: the largest multiple of it not above 8192, so that the
// default never leaves untransformed bytes inside the data.
int defaultBufferSize(int unit);

const char* modeName(Mode mode);
const char* paddingName(Padding padding);

}  // namespace morvane::cli
