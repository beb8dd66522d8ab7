// What both systems do the same way with an output; each system's file does the calls.
#include "os/output_file.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "os/entropy.hpp"

namespace morvane::os {

// The order of the checks matters: look() classifies the name and fills in its identity, and the
// comparison with the input comes before any stream, existing file or temporary is opened, so a
// refused name is left untouched. A regular file that may be replaced and a missing name both end
// in openTemporary().
OutputProblem OutputFile::open(const std::string& path, const FileIdentity& input) {
    Found found = Found::Missing;
    FileIdentity identity;
    if (OutputProblem problem = look(path, found, identity)) {
        return problem;
    }
    // An identity that look() leaves unknown never matches, so a name with no file yet passes this
    // check.
    if (identity.sameFileAs(input)) {
        return {OutputProblem::Kind::IsTheInput, 0, path};
    }
    switch (found) {
        case Found::Directory:
            return {OutputProblem::Kind::System, EISDIR, {}};
        case Found::Stream:
            return openStream();
        case Found::Regular: {
            bool stream = false;
            // An existing file can still turn out to need direct writing; openExisting() then sets
            // stream and no temporary file is made.
            if (const int error = openExisting(stream); error != 0) {
                return {OutputProblem::Kind::System, error, {}};
            }
            if (stream) {
                return {};
            }
            break;
        }
        case Found::Missing:
            break;
    }
    return openTemporary();
}

OutputProblem OutputFile::commit() {
    if (temporary_) {
        if (const int error = finishTemporary(); error != 0) {
            return {OutputProblem::Kind::System, error, {}};
        }
        // The descriptor stays open: what the file may become once in place is given through it.
        if (const int error = putInPlace(); error != 0) {
            return {OutputProblem::Kind::System, error, {}};
        }
        temporary_ = false;
    }
    if (const int error = closeOwned(); error != 0) {
        return {OutputProblem::Kind::System, error, {}};
    }
    committed_ = true;
    return {};
}

std::string temporaryName(const std::string& leaf, std::size_t nameLimit,
                          const std::string& letters) {
    // The overhead is the leading dot, the nine-byte mark and the letters. With six letters it is
    // 16, so a limit of 255 leaves 239 bytes for the leaf, and a 300-byte leaf gives a name of
    // exactly 255. A limit no larger than the overhead keeps nothing of the leaf.
    const std::size_t overhead = 1 + std::string_view(TemporaryMark).size() + letters.size();
    const std::size_t room = nameLimit > overhead ? nameLimit - overhead : 0;
    std::string kept = leaf.substr(0, room);
    // A name cut inside a UTF-8 sequence would not be valid text: cut before the sequence.
    constexpr unsigned char ContinuationMask = 0xC0;
    constexpr unsigned char Continuation = 0x80;
    if (kept.size() < leaf.size()) {
        // Looks at the first byte left out: if it continues a sequence, the cut fell inside one.
        // For the bytes 61 C3 A9 and room for two, A9 is left out, so C3 is dropped as well; C3 is
        // then the first byte left out and starts a sequence, so the loop ends with 61 kept.
        while (!kept.empty() &&
               (static_cast<unsigned char>(leaf[kept.size()]) & ContinuationMask) == Continuation) {
            kept.pop_back();
        }
    }
    return "." + kept + TemporaryMark + letters;
}

std::string uniqueLetters() {
    constexpr std::string_view Letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t Count = 6;
    constexpr unsigned BitsPerByte = 8;
    std::array<std::byte, Count> random{};
    if (!readEntropy(random)) {
        // The name need only be unlikely to be taken: the file is made only where none is.
        const auto ticks =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        // Takes the clock's low six bytes, lowest first; the largest shift is 40, within the
        // 64-bit value.
        for (std::size_t index = 0; index < random.size(); ++index) {
            random[index] = static_cast<std::byte>(ticks >> (index * BitsPerByte));
        }
    }
    std::string letters;
    for (const std::byte value : random) {
        // The remainder keeps the index inside the 36 characters: a byte of 200 gives 20, the
        // letter u. The slight bias towards the first four characters does not matter for a name.
        letters += Letters[static_cast<std::size_t>(value) % Letters.size()];
    }
    return letters;
}

}  // namespace morvane::os
