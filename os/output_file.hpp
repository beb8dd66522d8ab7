// Writing the output: a named regular file is written to a temporary file beside it, which takes
// the named file's place in one step only once everything is written and on the disk. Whoever
// opens the name sees the old file or the new one, never neither and never a part; a failed or
// interrupted run leaves the old file as it was and no temporary file behind.
//
// The link rules: a symbolic link at the name is followed (the file it leads to is replaced)
// unless it lies in a shared folder with the sticky bit (such as /tmp) and belongs neither to
// the user nor to the folder's owner: someone else planted it there. A pipe is written to as a
// stream unless such a folder, on the way to it or holding it, shows that someone else put it
// there for the user to write into. The folder is opened once and everything after is done
// relative to it, so no name is looked up twice between the check and the replacement.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "os/file_identity.hpp"

namespace morvane::os {

// Why the output cannot be written, for the caller to put in its own words.
struct OutputProblem {
    enum class Kind {
        None,
        System,       // the system refused: `error`
        IsTheInput,   // the name leads to the input file
        PlantedLink,  // `place` is a link someone else planted in a shared sticky folder
        PlantedPipe,  // `place` is a pipe someone else made for the user to write into
        PlantedFile,  // `place` is a regular file someone else put in a shared sticky folder
        Folder,       // no file can be made in the folder `place`: `error`
    };
    Kind kind = Kind::None;
    int error = 0;
    std::string place;

    explicit operator bool() const { return kind != Kind::None; }
};

class OutputFile {
  public:
    OutputFile();  // standard output, until open() names a file
    // Without commit(), the temporary file is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A device or a pipe (/dev/null) is written directly, as a stream, and a name for a held
    // descriptor (/dev/stdout, /dev/fd/N) is that descriptor; a folder is refused with EISDIR,
    // an existing file the user may not write as cp refuses it.
    // `input` is the input's identity: the output may not be the input.
    [[nodiscard]] OutputProblem open(const std::string& path, const FileIdentity& input);
    // Writes all of `bytes`; 0 or an errno value.
    [[nodiscard]] int write(std::span<const std::uint8_t> bytes);
    // Syncs the new file, puts it in place of the name, and only then gives it the access, owner
    // and group of the file it replaced (owner: root only; group: where the user belongs to it),
    // or the access of a newly created file.
    [[nodiscard]] OutputProblem commit();

    // What the platform keeps of the name and the files.
    struct Place;

  private:
    enum class Found { Missing, Directory, Regular, Stream };

    // The platform's halves of open() and commit().
    OutputProblem look(const std::string& path, Found& found, FileIdentity& identity);
    OutputProblem openStream();
    int openExisting(bool& stream);
    OutputProblem openTemporary();
    int finishTemporary();
    int closeOwned();
    int putInPlace();  // with the temporary file still open
    void abandon() noexcept;

    std::unique_ptr<Place> place_;
    bool temporary_ = false;
    bool committed_ = false;
};

// The temporary file's name beside `leaf`: ".LEAF.morvane-" and `letters`, the leaf cut short
// where a folder's `nameLimit` (bytes) would not hold it all, so any valid output name works.
std::string temporaryName(const std::string& leaf, std::size_t nameLimit,
                          const std::string& letters);
// Six letters for a temporary name, from the system's entropy where it has some.
std::string uniqueLetters();
// Marks a temporary output's name, for anyone looking for what a run left behind.
inline constexpr const char* TemporaryMark = ".morvane-";

}  // namespace morvane::os
