// The tool's command line as users meet it, one row a case: the spellings people type, the
// defaults they rely on, the files and signals they throw at it. Each row gives the arguments,
// the standard input, the exit code, and what the output or the message must (or must not)
// hold; a few rows prepare a file first or look at one afterwards. Every row also checks that
// no key text shows and that no temporary file is left.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tool_runner.hpp"

namespace morvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each of these three texts holds letters from a to f, so its upper-case form differs from it:
// 133457799bbcdff1 and 133457799BBCDFF1. checkRow searches both streams for both forms after each
// row, so a row whose expected output or message would contain one of them cannot pass. A row that
// expects a key to be shown must use another key.
constexpr const char* Key = "133457799bbcdff1";
constexpr const char* Vector = "0f1e2d3c4b5a6978";
// Well formed, so the tool accepts it and decrypts with it; the run then fails on the padding of
// the last block, and not on the key text.
constexpr const char* OtherKey = "0e329232ea6d0d73";
// With pkcs7 the 17 bytes become 24, two whole blocks and one filled up by 7 bytes of padding. In
// the stream modes they stay 17. Several checks count on these sizes, so a change of this text
// changes them too.
constexpr const char* Plain = "Account PIN: 4711";  // 17 bytes: a partial block at the end
// Users and groups the test gives files to when it runs as root.
constexpr uid_t Stranger = 12345;
// Differs from Stranger on purpose: a file that keeps this group can be told from one whose group
// was merely set to the number of its owner.
constexpr gid_t StrangerGroup = 23456;
// Close to the 255 bytes that common Linux file systems allow in one name. A temporary name made
// by adding the 9 characters of ".morvane-" to it would have 259 and could not be created, so the
// row that uses it fails if the tool builds its temporary name that way.
constexpr std::size_t LongName = 250;
// 4 MiB is far more than a pipe holds (64 KiB by default on Linux). While nobody empties its
// output pipe, the tool must stop with most of the input unread, and that gives runActing the time
// to resize the file.
constexpr std::size_t ShrinkingSize = std::size_t{4} << 20;

// The effective user id is the one that file permission checks go by, so it decides here and not
// the real one.
bool runAsRoot() {
    return ::geteuid() == 0;
}

// What a row does while the tool runs, with its input and output held in pipes.
enum class Act { Nothing, Signal, ShrinkInput, GrowInput };

// One row: what runRow passes to the tool and what checkRow asks of the result. The rows are
// written with designated initialisers, which C++ accepts only in the order of declaration, so
// moving a field here means reordering the rows that name it. A default on each field lets a row
// leave out what it does not care about.
struct Case {
    std::string name = {};
    // "@name" stands for that file in the scratch folder, where "in" holds the input too.
    std::vector<std::string> arguments = {};
    // Goes to two places: runRows writes it to the file "in", and runRow feeds it to standard
    // input. For a decrypt row with a peer the two differ, since standard input then gets
    // openssl's cipher text while "in" keeps this text; such a row must read standard input.
    std::string input = Plain;
    // In this table 0 is success, 1 a run that failed or a key found weak, 2 arguments or key text
    // that were refused, and 128 plus the signal's number a run that a signal ended.
    int exitCode = 0;
    // Left empty, it asks nothing; it does not mean that standard output must be empty. A row that
    // wants no output says so in its check, for instance with nothingWritten.
    std::string output = {};       // a fragment of standard output, when not empty
    // May match anywhere in the text. A row that needs to pin the end of a message includes the
    // line end, as the short-key rows do.
    std::string errors = {};       // a fragment of standard error, when not empty
    // Used for a misleading hint or a wrong name beside the right message, such as "wrong key" for
    // an input that was merely cut short.
    std::string notInErrors = {};  // a fragment standard error must not hold, when not empty
    // Standard output must equal what `openssl enc -e -CIPHER` writes for the input; for a
    // decrypt row, the input is what openssl wrote and the output the input again.
    std::string peer = {};
    // Chooses the test that runs the row: runRows(false) passes over it, and runRows(true),
    // reached only as root, takes it. It does not change the user the tool runs as; without
    // asOtherUser such a row runs as root.
    bool needsRoot = false;
    // Root passes most permission checks, so a refusal could not be seen as root. When the test is
    // not root the flag changes nothing, for the tool then runs as an ordinary user anyway.
    bool asOtherUser = false;        // as root, run as nobody
    // Read only when the row really runs as another user, that is, with asOtherUser set and the
    // test running as root.
    std::vector<gid_t> groups = {};  // nobody's groups besides its own
    // Writing to /dev/full fails with "No space left on device", which gives a failing output
    // without filling a disk.
    bool fullOutput = false;         // standard output is /dev/full
    // Anything but Nothing sends the row through runActing, which uses the arguments, the input
    // for a signal, and the act itself. asOtherUser, groups and fullOutput have no effect there,
    // and standard output is not handed back, so such a row cannot check output or peer.
    Act act = Act::Nothing;
    // Read only for Act::Signal. The same number should appear in exitCode: SIGTERM is 15, so its
    // row expects 143.
    int signal = 0;
    // Runs after "in" is written and before the tool starts, so it may replace "in", change its
    // mode or build folders around it. A fatal assertion inside it ends the function it stands in
    // and no more; the tool still runs, and the row is reported as failed.
    std::function<void(const ScratchFolder&)> prepare = nullptr;
    // Runs last, after the comparisons that checkRow makes for each row, and while the scratch
    // folder still exists.
    std::function<void(const ScratchFolder&, const RunResult&)> check = nullptr;
};

std::string upper(std::string text) {
    // The letter is taken as unsigned char because std::toupper is undefined for negative values
    // other than EOF, and a plain char may be negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
    return text;
}

std::vector<std::string> keyArguments() {
    return {"-k", Key, "-v", Vector};
}

// `first` is a copy, so the caller's list stays as it was; a result may also be assigned back to
// the list it was made from, as opensslEncrypts does with its arguments.
std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// encrypt or decrypt with the key and vector on the command line, then `options`.
std::vector<std::string> cipher(const std::string& command,
                                const std::vector<std::string>& options) {
    // The command must stay in front: runRow and checkRow read arguments.front() to tell a decrypt
    // row from the others. cipher("decrypt", {"-i", "@cut"}) gives decrypt, -k, the key, -v, the
    // vector, -i, @cut.
    return with(with({command}, keyArguments()), options);
}

// Follows links, so for a link it gives the mode of its target. The mask 07777 keeps the set-id
// and sticky bits beside the nine permission bits, so a stray special bit makes a comparison with
// 0600 fail. If stat fails, the failure is recorded and the zeroed status gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

void writeWithMode(const fs::path& path, const std::string& text, mode_t mode) {
    writeFile(path, textBytes(text));
    // The mode is set after the file exists, because the mode given when a file is created is cut
    // by the umask. 0666 could otherwise come out as 0644.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void makePipe(const fs::path& path) {
    // Made for the user who runs the test. A row that wants another user's pipe changes the owner
    // afterwards, which takes root.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// A folder anyone may add to, where only a name's owner may remove it, as /tmp is.
void makeSharedFolder(const fs::path& path) {
    fs::create_directory(path);
    // 01777 is the sticky bit (01000) and full access for everyone (0777). It needs its own chmod,
    // since create_directory gives a mode without the sticky bit and cut by the umask.
    ASSERT_EQ(::chmod(path.c_str(), 01777), 0);
}

// A link at `link` to `target`, owned by `owner` (which needs root unless it is the user).
void makeLink(const fs::path& link, const std::string& target, uid_t owner = ::geteuid()) {
    // std::filesystem takes the target first and the link second, the reverse of this function's
    // order. The target is stored as written and resolved from the link's own folder, so
    // "../victim" in shared/link means victim in the scratch folder.
    fs::create_symlink(target, link);
    // lchown changes the link itself, where chown would follow it and change the target's owner.
    // The group -1 means "leave the group as it is".
    ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// The tool's runs as nobody, when the test runs as root, need to reach the scratch folder.
void openToOthers(const ScratchFolder& folder) {
    // Needed only as root: otherwise the tool runs as the user who made these files. The other
    // user must pass through the scratch folder, create outputs in it and read "in", so "in" must
    // exist before this call; runRows writes it before it calls prepare.
    if (runAsRoot()) {
        fs::permissions(folder.path(), fs::perms::all);
        ASSERT_EQ(::chmod((folder / "in").c_str(), 0644), 0);
    }
}

// Gives the user and the group as one pair, so that a check compares both at once and a failure
// prints both. A failed stat is recorded and returns {0, 0}, which reads as root's.
std::pair<uid_t, gid_t> ownerOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_uid, status.st_gid};
}

// "old" at shared/out, a world-writable file of `owner` in a shared sticky folder of root's.
void plantFile(const ScratchFolder& folder, uid_t owner) {
    makeSharedFolder(folder / "shared");
    writeWithMode(folder / "shared/out", "old", 0666);
    // The group gets the same number as the owner, which is why plantedFileUnchanged expects
    // Stranger twice. Needs root, as giving a file away does.
    ASSERT_EQ(::chown((folder / "shared/out").c_str(), owner, owner), 0);
}

void plantedFileUnchanged(const ScratchFolder& folder, const RunResult&) {
    EXPECT_EQ(readFile(folder / "shared/out"), textBytes("old"));
    EXPECT_EQ(ownerOf(folder / "shared/out"), std::make_pair(Stranger, gid_t{Stranger}));
    // checkRow looks for temporary files among the names at the top of the scratch folder and not
    // inside its folders. This loop therefore looks into shared itself: besides "out" nothing may
    // lie there.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "shared")) {
        EXPECT_EQ(entry.path().filename(), "out") << "left behind";
    }
}

// nobody's file out, of the group StrangerGroup, 0640, in a folder nobody may write.
void groupFile(const ScratchFolder& folder) {
    // 0640 lets the group read. Two rows use this file: one where the user belongs to the group
    // and the group must be kept, and one where he does not and the group's access must go.
    writeWithMode(folder / "out", "old", 0640);
    ASSERT_EQ(::chown((folder / "out").c_str(), otherUser(), StrangerGroup), 0);
    openToOthers(folder);
}

// The options that make this openssl offer DES: an empty list when it needs none, nullopt when DES
// cannot be had at all. The two are different answers, so callers must test has_value() and not
// whether the list is empty.
std::optional<std::vector<std::string>> desProviders() {
    // A static local is initialised once, so openssl is probed on the first call and the later
    // calls reuse the answer.
    static const std::optional<std::vector<std::string>> providers =
        []() -> std::optional<std::vector<std::string>> {
        for (const std::vector<std::string>& choice :
             {std::vector<std::string>{"-provider", "legacy", "-provider", "default"},
              std::vector<std::string>{}}) {
            // The probe is a real encryption, judged by its exit code alone; ecb is used because
            // it needs no vector. The legacy provider comes first, since OpenSSL 3 keeps DES
            // there, and default is named with it because naming a provider stops openssl from
            // loading the default one by itself. An openssl that does not know -provider fails
            // that try and gets the second, without options.
            if (runProgram("openssl", with({"enc", "-des-ecb", "-K", Key}, choice)).exitCode == 0) {
                return choice;
            }
        }
        return std::nullopt;
    }();
    return providers;
}

// The reference for the tool's output. -K passes the key itself, so openssl derives nothing from a
// password and writes no salt header, and the result is the cipher text alone. With the key and
// the vector fixed, equal input gives equal bytes each time, so results can be compared byte for
// byte.
Bytes opensslEncrypts(const std::string& cipherName, const std::string& input) {
    RunOptions options;
    options.input = textBytes(input);
    std::vector<std::string> arguments{"enc", "-e", "-" + cipherName, "-K", Key};
    // ecb uses no vector. The other modes get the same one as the rows pass to the tool.
    if (cipherName != "des-ecb") {
        arguments = with(arguments, {"-iv", Vector});
    }
    // The provider options go last, after the cipher and its key.
    const RunResult result = runProgram("openssl", with(arguments, *desProviders()), options);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output;
}

// Every catchable signal that ends a run removes its temporary output.
void addSignalRows(std::vector<Case>& rows) {
    // One row for each signal, named after it. The expected code follows the shell's custom of 128
    // plus the number: SIGINT is 2, so 130.
    for (const auto& [signalNumber, name] :
         std::vector<std::pair<int, std::string>>{{SIGINT, "SIGINT"},
                                                  {SIGTERM, "SIGTERM"},
                                                  {SIGHUP, "SIGHUP"},
                                                  {SIGQUIT, "SIGQUIT"},
                                                  {SIGUSR1, "SIGUSR1"},
                                                  {SIGUSR2, "SIGUSR2"},
                                                  {SIGALRM, "SIGALRM"},
                                                  {SIGPIPE, "SIGPIPE"},
                                                  {SIGXFSZ, "SIGXFSZ"}}) {
        rows.push_back(
            {.name = name + " removes the temporary output",
             .arguments = cipher("encrypt", {"-o", "@out"}),
             .exitCode = 128 + signalNumber,
             .act = Act::Signal,
             .signal = signalNumber,
             .check = [](const ScratchFolder& folder, const RunResult&) {
                 // "out" would appear only by the final rename, so a run that was stopped early
                 // must not show it.
                 EXPECT_FALSE(fs::exists(folder / "out"));
                 // runActing has seen a name with ".morvane-" before it sends the signal. Finding
                 // none here therefore shows that the file was removed, and not that it was never
                 // made.
                 const auto names = folder.names();
                 EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& entry) {
                     return entry.find(".morvane-") != std::string::npos;
                 })) << "the temporary output was left behind";
             }});
    }
}

// A key file written by an editor that put something before the key.
Case keyFileRow(const std::string& name, const std::string& content, const std::string& errors) {
    // The row expects exit code 2, the code of a refused key text, because the file itself opens
    // and reads well. A key file that cannot be opened gives 1 in the other rows.
    return {.name = name,
            .arguments = {"encrypt", "--key-file", "@key", "-v", Vector},
            .exitCode = 2,
            .errors = errors,
            .prepare = [content](const ScratchFolder& folder) {
                // 0600 keeps the warning about key files that others may read out of these rows.
                // The content is captured by value because the row is run long after this function
                // has returned.
                writeWithMode(folder / "key", content, 0600);
            }};
}

// Messages that name the user's own mistake, and progress that suits where it goes.
void addMistakeRows(std::vector<Case>& rows) {
    // Copies as std::string, so that "-ak" + K joins two texts; two plain character pointers
    // cannot be added.
    const std::string K = Key;
    const std::string V = Vector;
    const auto nothingOnOutput = [](const ScratchFolder&, const RunResult& result) {
        EXPECT_TRUE(result.output.empty()) << result.outputText();
    };
    // Words the tool does not guess at, and the openssl spellings it answers: each refused with
    // the spelling to use, nothing written, no file made.
    for (const auto& [label, arguments, errors] :
         std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
             {"a flag grouped with -k and the key",
              {"encrypt", "-ak" + K, "-v", V},
              "short options are given one at a time: give -a -k HEX"},
             {"a flag grouped with -k before an all-digit key",
              {"encrypt", "-ak", "1234567890123456", "-v", V},
              "short options are given one at a time: give -a -k HEX"},
             {"flags grouped", cipher("encrypt", {"-ab", "8"}), "give -a -b BITS"},
             {"the vector glued to -v",
              {"encrypt", "-k", K, "-v" + V},
              "-v takes its value after a space: give -v HEX"},
             {"the key glued to openssl's -K",
              {"encrypt", "-K" + K, "-iv", V},
              "-K takes its value after a space: give -K HEX"},
             {"a key glued to -m", cipher("encrypt", {"-mx" + K}),
              "-m takes its value after a space: give -m MODE"},
             {"a file name glued to -o", cipher("encrypt", {"-ofile"}),
              "-o takes its value after a space: give -o FILE"},
             {"-outfile is not -o utfile", cipher("encrypt", {"-outfile", "x"}),
              "-o takes its value after a space: give -o FILE"},
             {"openssl's -kfile",
              {"encrypt", "-kfile", "@key", "-v", V},
              "-kfile is an openssl enc option; morvane takes the key itself, not a password"},
             {"openssl's -pass",
              {"encrypt", "-pass", "pass:payroll", "-v", V},
              "-pass is an openssl enc option; morvane takes the key itself, not a password"},
             {"openssl's -d", cipher("encrypt", {"-d"}),
              "-d is an openssl enc option; the command names the direction: morvane decrypt"},
             {"openssl's -nopad, and what --padding none does otherwise",
              cipher("encrypt", {"-nopad"}),
              "give --padding none, which leaves a last partial block as it was, in clear "
              "(openssl's -nopad refuses such data)"},
         }) {
        // The loop supplies what differs, and the rest is the same for each of these rows: exit
        // code 2, the message, and the check that nothing came of the mistake.
        rows.push_back({.name = label,
                        .arguments = arguments,
                        .exitCode = 2,
                        .errors = errors,
                        .check = [](const ScratchFolder& folder, const RunResult& result) {
                            EXPECT_TRUE(result.output.empty()) << result.outputText();
                            // The whole list of names is compared, so a file made under any name
                            // fails the row. For "-outfile x" that covers both readings the tool
                            // could have taken, a file "utfile" and a file "x".
                            EXPECT_EQ(folder.names(), std::vector<std::string>{"in"});
                        }});
    }
    // Where a user typed an openssl spelling, notInErrors forbids the tool's long name for it: a
    // missing value of -K must be reported as -K and not as --key. For "secret12" it forbids the
    // rejected text itself. The base64 row feeds 24 characters and a line end, 25 bytes, which is
    // no multiple of 8, so the length check meets it and can give the hint.
    std::vector<Case> mistakes{
        {.name = "help for a misspelt command names it and the nearest",
         .arguments = {"help", "encrpyt"},
         .exitCode = 2,
         .errors = "unknown command 'encrpyt'; did you mean 'encrypt'?",
         .check = nothingOnOutput},
        {.name = "a misspelt command names the nearest",
         .arguments = {"decrpt", "-K", K},
         .exitCode = 2,
         .errors = "unknown command 'decrpt'; did you mean 'decrypt'?"},
        {.name = "a word far from every command suggests none",
         .arguments = {"help", "frobnicate"},
         .exitCode = 2,
         .errors = "unknown command 'frobnicate' (see morvane --help)",
         .check = nothingOnOutput},
        {.name = "openssl's -K before the command is named as typed",
         .arguments = {"-K", K},
         .exitCode = 2,
         .errors = "unknown option '-K': give it after the command, as in morvane encrypt -K",
         .notInErrors = "--key"},
        {.name = "openssl's -in before the command is named as typed",
         .arguments = {"-in", "@in"},
         .exitCode = 2,
         .errors = "unknown option '-in'",
         .notInErrors = "'--in'"},
        {.name = "openssl's -K without its value is named as typed",
         .arguments = {"encrypt", "-iv", V, "-K"},
         .exitCode = 2,
         .errors = "-K needs a value",
         .notInErrors = "--key"},
        {.name = "a password as the key",
         .arguments = {"encrypt", "-K", "secret12", "-iv", V},
         .exitCode = 2,
         .errors = "the key text is not 16 hexadecimal digits: a key is 16 hexadecimal digits "
                   "(0-9, a-f), and morvane takes no passwords",
         .notInErrors = "secret12"},
        {.name = "a key with a 0x prefix",
         .arguments = {"encrypt", "-K", "0x" + K, "-iv", V},
         .exitCode = 2,
         .errors = "the key text starts with a 0x prefix"},
        {.name = "a vector that is a password is called a vector",
         .arguments = {"encrypt", "-K", K, "-iv", "my vector"},
         .exitCode = 2,
         .errors = "an initialisation vector is 16 hexadecimal digits"},
        keyFileRow("a key file whose first line is empty", "\n" + K + "\n",
                   "the first line of the key file is empty"),
        keyFileRow("a key file that starts with a comment", "# the payroll key\n" + K + "\n",
                   "the first line of the key file is a comment"),
        keyFileRow("a key file that starts with a byte-order mark", "\xEF\xBB\xBF" + K + "\n",
                   "starts with a UTF-8 byte-order mark"),
        {.name = "ecb with a vector warns, as openssl does, and goes on",
         .arguments = {"encrypt", "-K", K, "-m", "ecb", "-iv", V},
         .errors = "warning: ecb uses no initialisation vector; the one given is ignored",
         .peer = "des-ecb"},
        {.name = "base64 text decrypted without -a is named",
         .arguments = cipher("decrypt", {}),
         .input = "QUJDREVGR0hJSktMTU5PUA==\n",
         .exitCode = 1,
         .errors = "not a whole number of 8-byte blocks: the data is cut short or damaged, or "
                   "was not encrypted with pkcs7 padding (is it base64? give -a)"},
        {.name = "cut-short input that is not base64 gets no base64 hint",
         .arguments = cipher("decrypt", {}),
         .input = "13 bytes long",
         .exitCode = 1,
         .errors = "not a whole number of 8-byte blocks",
         .notInErrors = "base64"},
        {.name = "progress into a log is plain lines",
         .arguments = cipher("encrypt", {"--progress", "-i", "@in", "-o", "@out"}),
         .errors = "morvane: progress 100%  0.0 of 0.0 MiB  ",
         .check =
             [](const ScratchFolder&, const RunResult& result) {
                 // Standard error is captured here and is no terminal. A carriage return or an
                 // escape sequence, which redraw a line on a screen, would only litter a log.
                 EXPECT_EQ(result.errors.find_first_of("\r\x1b"), std::string::npos)
                     << result.errors;
                 // The last thing written must be a finished line with its line end. The input has
                 // 17 bytes, so the sizes in the expected message round to 0.0 MiB.
                 EXPECT_TRUE(result.errors.ends_with(" MiB/s  0:00 left\n")) << result.errors;
             }},
    };
    rows.insert(rows.end(), mistakes.begin(), mistakes.end());
}

// Inputs "a" (the plain text) and "b" (a longer one), and "src/a" for names that meet in one
// output folder.
void manyInputs(const ScratchFolder& folder) {
    writeFile(folder / "a", textBytes(Plain));
    // 1000 bytes are 125 whole blocks, so pkcs7 adds a full block and the cipher text has 1008
    // bytes. The 17 bytes of "a" are filled up to 24. The pair covers both kinds of padding.
    writeFile(folder / "b", textBytes(std::string(1000, 'b')));
}

// NAME holds what openssl's des-cbc writes for `plain`.
void holdsCipherOf(const fs::path& path, const std::string& plain) {
    // Compares the whole file, so a result that is cut short, has bytes added or was made with
    // another vector fails. Each file of a run is encrypted with the vector from the command line,
    // starting afresh.
    EXPECT_EQ(readFile(path), opensslEncrypts("des-cbc", plain)) << path;
}

// Many files in one run: each file with a single run's guarantees, a failure named with its file
// while the others go on, and the count of failures last.
void addManyFileRows(std::vector<Case>& rows) {
    // The checks below capture this text by value, since they run after addManyFileRows has
    // returned.
    const std::string b(1000, 'b');
    // Lays out the decrypt rows' folder: both plain files and openssl's cipher text of each.
    // Taking the cipher text from openssl keeps these rows independent of the tool's own
    // encryption.
    const auto encrypted = [b](const ScratchFolder& folder) {
        manyInputs(folder);
        writeFile(folder / "a.des", opensslEncrypts("des-cbc", Plain));
        writeFile(folder / "b.des", opensslEncrypts("des-cbc", b));
    };
    rows.push_back({.name = "--suffix adds the suffix to each encrypted file",
                    .arguments = cipher("encrypt", {"--suffix", ".des", "-j", "2", "@a", "@b"}),
                    .errors = "morvane: 2 files done, none failed\n",
                    .prepare = manyInputs,
                    .check = [b](const ScratchFolder& folder, const RunResult& result) {
                        EXPECT_TRUE(result.output.empty());
                        holdsCipherOf(folder / "a.des", Plain);
                        holdsCipherOf(folder / "b.des", b);
                        // The input must survive: --suffix writes a second file beside it and does
                        // not replace it.
                        EXPECT_EQ(readFile(folder / "a"), textBytes(Plain));
                    }});
    // The bad file stands between two good ones and one worker does the work, so a run that gave
    // up at the first failure would leave b.des without its output.
    rows.push_back({.name = "--out-dir keeps the names; a bad file among good ones is named",
                    .arguments = cipher("decrypt", {"--out-dir", "@out", "-j", "1", "@a.des",
                                                    "@cut.des", "@b.des"}),
                    .exitCode = 1,
                    .errors = "cut.des': the input is 5 bytes, not a whole number of 8-byte",
                    .prepare =
                        [encrypted](const ScratchFolder& folder) {
                            encrypted(folder);
                            // Five bytes are less than one block, so the length alone refuses the
                            // file, whatever the key.
                            writeFile(folder / "cut.des", textBytes("12345"));
                            fs::create_directory(folder / "out");
                        },
                    .check =
                        [b](const ScratchFolder& folder, const RunResult& result) {
                            // ends_with makes the count the last line, after the message that
                            // names the file. A user who looks only at the end of the output still
                            // learns that something failed.
                            EXPECT_TRUE(result.errors.ends_with("morvane: 1 of 3 files failed\n"))
                                << result.errors;
                            EXPECT_EQ(readFile(folder / "out/a.des"), textBytes(Plain));
                            EXPECT_EQ(readFile(folder / "out/b.des"), textBytes(b));
                            // The seven are in, a, b, a.des, b.des, cut.des and the folder out. An
                            // eighth name would be an output or a temporary file that landed
                            // beside the inputs.
                            EXPECT_EQ(folder.names().size(), 7U) << "only the inputs and out";
                            EXPECT_FALSE(fs::exists(folder / "out/cut.des"));
                            // Looks inside out, which folder.names() does not. Two entries, a.des
                            // and b.des, leave no room for a temporary file of the failed one.
                            EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"),
                                                    fs::directory_iterator()),
                                      2);
                        }});
    rows.push_back({.name = "decrypt --suffix takes it off and refuses a name without it",
                    .arguments = cipher("decrypt", {"--suffix", ".des", "@a.des", "@b", "@b.des"}),
                    .exitCode = 1,
                    .errors = "b': the name does not end in '.des'",
                    .prepare =
                        [encrypted](const ScratchFolder& folder) {
                            encrypted(folder);
                            // With "a" gone beforehand, finding it with the plain text afterwards
                            // shows that a.des was decrypted into it.
                            fs::remove(folder / "a");
                        },
                    .check =
                        [b](const ScratchFolder& folder, const RunResult& result) {
                            EXPECT_TRUE(result.errors.ends_with("1 of 3 files failed\n"));
                            EXPECT_EQ(readFile(folder / "a"), textBytes(Plain));
                            EXPECT_EQ(readFile(folder / "b"), textBytes(b)) << "b was replaced";
                        }});
    rows.push_back({.name = "--in-place replaces each file by a new one",
                    .arguments = cipher("encrypt", {"--in-place", "@a", "@b"}),
                    .prepare =
                        [](const ScratchFolder& folder) {
                            manyInputs(folder);
                            // The second name keeps the old file alive. If the tool wrote into the
                            // file, a-link would show cipher text; if it puts a new file in place
                            // by a rename, a-link still holds the 17 plain bytes.
                            fs::create_hard_link(folder / "a", folder / "a-link");
                        },
                    .check =
                        [b](const ScratchFolder& folder, const RunResult&) {
                            holdsCipherOf(folder / "a", Plain);
                            holdsCipherOf(folder / "b", b);
                            EXPECT_EQ(readFile(folder / "a-link"), textBytes(Plain))
                                << "the old file was written over, not replaced";
                        }});
    rows.push_back({.name = "a missing file among many fails alone",
                    .arguments = cipher("encrypt", {"--suffix", ".des", "@a", "@none", "@b"}),
                    .exitCode = 1,
                    .errors = "none': cannot open the input",
                    .prepare = manyInputs,
                    .check = [b](const ScratchFolder& folder, const RunResult&) {
                        // "b" comes after the missing file on the command line, so its output
                        // shows that the run went on past the failure.
                        holdsCipherOf(folder / "b.des", b);
                        // The failed input must not leave an empty output under the name it would
                        // have had.
                        EXPECT_FALSE(fs::exists(folder / "none.des"));
                    }});
    rows.push_back({.name = "a key the control refuses stops the run before any file",
                    .arguments = {"encrypt", "-k", "abc", "-v", Vector, "--suffix", ".des", "@a"},
                    .exitCode = 2,
                    .errors = "CipherKey",
                    .prepare = manyInputs,
                    .check = [](const ScratchFolder& folder, const RunResult&) {
                        // A refused key is exit code 2 and concerns the whole run. If the files
                        // were tried first, the same mistake would show as one failure for each
                        // file, with code 1.
                        EXPECT_FALSE(fs::exists(folder / "a.des"));
                    }});
    rows.push_back(
        {.name = "a signal in a run of many files removes every temporary output",
         .arguments = cipher("encrypt", {"--out-dir", "@.", "-j", "2", "@src/a", "/dev/stdin"}),
         .exitCode = 128 + SIGTERM,
         .act = Act::Signal,
         .signal = SIGTERM,
         .prepare =
             [](const ScratchFolder& folder) {
                 // src/a may be finished before the signal comes, and its output "a" may then
                 // exist, so the check asks only about "stdin", the output name of /dev/stdin.
                 // That input stays open, so its temporary output is still unfinished when the
                 // signal arrives. The output folder is the scratch folder itself, because
                 // runActing and checkRow look for temporary names there.
                 fs::create_directory(folder / "src");
                 writeFile(folder / "src/a", textBytes(Plain));
             },
         .check = [](const ScratchFolder& folder,
                     const RunResult&) { EXPECT_FALSE(fs::exists(folder / "stdin")); }});
    // Mistakes in the output rule, refused before any file is read.
    for (const auto& [label, options, errors] :
         std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
             {"files without an output rule", {"@a", "@b"}, "FILE... needs a rule for the outputs"},
             {"two output rules", {"--suffix", ".x", "--in-place", "@a"}, "give one of"},
             {"--out-dir without files", {"--out-dir", "@."}, "--out-dir is for many files"},
             {"-j without files", {"-j", "2"}, "-j/--jobs is for many files"},
             {"-j 0", {"-j", "0", "--suffix", ".x", "@a"}, "-j/--jobs takes a number of workers"},
             {"-j not a number", {"--jobs", "many", "--suffix", ".x", "@a"}, "not 'many'"},
             {"files and -i", {"-i", "@a", "--suffix", ".x", "@b"}, "not both"},
             {"standard input as one of the files", {"--suffix", ".x", "-"}, "FILE... names files"},
             {"a suffix that is a path", {"--suffix", "/x", "@a"}, "--suffix takes an ending"},
             {"a file given twice", {"--in-place", "@a", "@b", "@a"}, "is given twice"},
             {"two files of one name into one folder",
              {"--out-dir", "@out", "@a", "@src/a"},
              "would both be written to"},
         }) {
        // Each row gets "a" and "b" but neither src/a nor the folder out. The rule about two files
        // of one name must be decided from the names alone: @a and @src/a would both become out/a.
        rows.push_back({.name = label,
                        .arguments = cipher("encrypt", options),
                        .exitCode = 2,
                        .errors = errors,
                        .prepare = manyInputs,
                        .check = [](const ScratchFolder& folder, const RunResult&) {
                            // Equal to the prepared files and nothing more: a refused rule must
                            // leave no output, no folder and no temporary file behind.
                            EXPECT_EQ(folder.names(), (std::vector<std::string>{"a", "b", "in"}));
                        }});
    }
}

void nothingWritten(const ScratchFolder&, const RunResult& result) {
    EXPECT_TRUE(result.output.empty()) << result.outputText();
}

// Builds the rows anew at each call, and each test calls it through runRows. A row may rely on
// nothing that another one left, because each runs in its own scratch folder; a new row can stand
// anywhere in the list.
std::vector<Case> table() {
    const std::string K = Key;
    const std::string V = Vector;
    const std::string longName(LongName, 'n');
    // Rows with a peer compare the whole output with openssl's, so they need no expected bytes
    // here. The sizes near the top cover the padding: 0 bytes give 8, 1 byte gives 8, and 1001
    // bytes (125 blocks and 1 byte) give 1008.
    std::vector<Case> rows{
        // Names of modes and paddings, in any case, each to what it names.
        {.name = "-m CBC is cbc", .arguments = cipher("encrypt", {"-m", "CBC"}), .peer = "des-cbc"},
        {.name = "-m Ecb is ecb",
         .arguments = {"encrypt", "-k", K, "-m", "Ecb"},
         .peer = "des-ecb"},
        {.name = "--padding PKCS7 is pkcs7",
         .arguments = cipher("encrypt", {"--padding", "PKCS7"}),
         .peer = "des-cbc"},
        {.name = "decrypt -m CBC reads cbc",
         .arguments = cipher("decrypt", {"-m", "CBC"}),
         .peer = "des-cbc"},
        {.name = "--opt=value spellings with an upper-case mode",
         .arguments = {"encrypt", "--key=" + K, "--iv=" + V, "--mode=CBC"},
         .peer = "des-cbc"},
        // Sizes people have: nothing, one byte, a length that is no multiple of anything.
        {.name = "an empty input is one block of padding",
         .arguments = cipher("encrypt", {}),
         .input = "",
         .peer = "des-cbc"},
        {.name = "a one-byte input",
         .arguments = cipher("encrypt", {}),
         .input = "a",
         .peer = "des-cbc"},
        {.name = "an odd-sized input",
         .arguments = cipher("encrypt", {}),
         .input = std::string(1001, 'x'),
         .peer = "des-cbc"},
        {.name = "a wrong key fails and writes nothing",
         .arguments = {"decrypt", "-k", OtherKey, "-v", V, "-i", "@in", "-o", "@out"},
         .exitCode = 1,
         .errors = "a wrong key or vector",
         .prepare =
             [](const ScratchFolder& folder) {
                 // Replaces the "in" that runRows has just written with cipher text made with Key,
                 // while the row decrypts with OtherKey. A wrong key shows only in the padding of
                 // the last block, and about one wrong key in 256 would pass by chance. The pair
                 // is therefore fixed and not drawn at random.
                 writeFile(folder / "in", opensslEncrypts("des-cbc", Plain));
             },
         .check = [](const ScratchFolder& folder,
                     const RunResult&) { EXPECT_FALSE(fs::exists(folder / "out")); }},
        {.name = "an output in a read-only folder is refused",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@locked/out"}),
         .exitCode = 1,
         .errors = "cannot write the output",
         .asOtherUser = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 fs::create_directory(folder / "locked");
                 // 0555 lets users enter and list the folder but create nothing in it.
                 ASSERT_EQ(::chmod((folder / "locked").c_str(), 0555), 0);
                 // As root the tool runs as another user, who must get into the scratch folder and
                 // read "in". Otherwise the run could fail on its input and never reach the folder
                 // that the row is about.
                 if (runAsRoot()) {
                     fs::permissions(folder.path(), fs::perms::all);
                     ASSERT_EQ(::chmod((folder / "in").c_str(), 0644), 0);
                 }
             },
         .check = [](const ScratchFolder& folder,
                     const RunResult&) { EXPECT_TRUE(fs::is_empty(folder / "locked")); }},
        {.name = "a mode name with more to it is refused",
         .arguments = cipher("encrypt", {"-m", "cbcx"}),
         .exitCode = 2,
         .errors = "--mode takes ecb, cbc, cfb or ofb, not 'cbcx'"},
        {.name = "an unknown padding is refused",
         .arguments = cipher("encrypt", {"--padding", "zero"}),
         .exitCode = 2,
         .errors = "--padding takes pkcs7, stream or none"},
        // cfb and ofb leave no byte in clear by default: openssl's stream tail.
        {.name = "ofb encrypts the last partial block",
         .arguments = cipher("encrypt", {"-m", "ofb"}),
         .peer = "des-ofb"},
        {.name = "ofb decrypts the last partial block",
         .arguments = cipher("decrypt", {"-m", "OFB"}),
         .peer = "des-ofb"},
        {.name = "cfb encrypts the last partial block",
         .arguments = cipher("encrypt", {"-m", "cfb"}),
         .input = "13 bytes long",
         .peer = "des-cfb"},
        {.name = "cfb decrypts the last partial block",
         .arguments = cipher("decrypt", {"-m", "cfb"}),
         .input = "13 bytes long",
         .peer = "des-cfb"},
        {.name = "cfb-8 stays openssl's cfb8",
         .arguments = cipher("encrypt", {"-m", "cfb", "-b", "8"}),
         .peer = "des-cfb8"},
        {.name = "--padding stream names the default",
         .arguments = cipher("encrypt", {"-m", "ofb", "--padding", "Stream"}),
         .peer = "des-ofb"},
        {.name = "--padding none keeps the control's way and says so",
         .arguments = cipher("encrypt", {"-m", "ofb", "--padding", "none"}),
         .errors = "1 byte stays unencrypted, copied as it was",
         .check =
             [](const ScratchFolder&, const RunResult& result) {
                 // Stops the check here if the size is wrong, because back() on an empty result is
                 // undefined. With --padding none the output has as many bytes as the input.
                 ASSERT_EQ(result.output.size(), std::string(Plain).size());
                 // 17 bytes are two blocks of 8 and one byte over. That last byte, the final '1'
                 // of the plain text, has to come through unchanged.
                 EXPECT_EQ(result.output.back(), '1');
             }},
        {.name = "a call of one byte is one byte",
         .arguments = cipher("encrypt", {"--padding", "none", "--buffer-size", "1"}),
         .errors = "each call of 1 byte (",
         .notInErrors = "1 bytes"},
        {.name = "--padding stream in cbc is refused",
         .arguments = cipher("encrypt", {"--padding", "stream"}),
         .exitCode = 2,
         .errors = "--padding stream applies to cfb and ofb"},
        {.name = "the stream tail needs calls of whole units",
         .arguments = cipher("encrypt", {"-m", "cfb", "-b", "16", "--buffer-size", "7"}),
         .exitCode = 2,
         .errors = "multiple of 2 bytes"},
        // The weak-key judgement ignores the parity bits.
        {.name = "all zeros is weak once parity is ignored",
         .arguments = {"weak-key", "0000000000000000"},
         .exitCode = 1,
         .output = "weak: once its parity bits are ignored"},
        {.name = "a weak key as listed is weak",
         .arguments = {"weak-key", "0101010101010101"},
         .exitCode = 1,
         .output = "weak: the key is one of the DES weak or semi-weak keys"},
        {.name = "encrypt warns about all zeros",
         .arguments = {"encrypt", "-k", "0000000000000000", "-v", V},
         .errors = "warning: once its parity bits are ignored"},
        // Key text never shows, whatever carried it.
        {.name = "a misspelt key option",
         .arguments = {"encrypt", "--kye=" + K},
         .exitCode = 2,
         .errors = "unknown option '--kye=<hidden>'; did you mean --key? (see morvane encrypt "
                   "--help)"},
        {.name = "a misspelt vector option",
         .arguments = {"encrypt", "-k", K, "--iv-hex=" + V},
         .exitCode = 2,
         .errors = "unknown option"},
        {.name = "key text given as the mode",
         .arguments = cipher("encrypt", {"--mode=" + K}),
         .exitCode = 2,
         .errors = "--mode takes"},
        {.name = "key text as a key file's name",
         .arguments = {"encrypt", "--key-file", "@" + K, "-v", V},
         .exitCode = 1,
         .errors = "cannot open the key file"},
        {.name = "a stray key-like argument shorter than a key is not shown",
         .arguments = {"random-key", "deadbeef1234"},
         .exitCode = 2,
         .errors = "unexpected argument '<hidden>'",
         .notInErrors = "deadbeef1234"},
        {.name = "a large number is shown as typed",
         .arguments = cipher("encrypt", {"--buffer-size", "99999999999"}),
         .exitCode = 2,
         .errors = "--buffer-size takes a number of bytes from 1 to 32767, not '99999999999'"},
        // Who may read what.
        {.name = "a replaced file keeps its mode",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@out"}),
         .prepare = [](const ScratchFolder& folder) { writeWithMode(folder / "out", "old", 0600); },
         .check = [](const ScratchFolder& folder,
                     const RunResult&) { EXPECT_EQ(modeOf(folder / "out"), 0600U); }},
        {.name = "root keeps a replaced file's owner and group",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@out"}),
         .needsRoot = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 // The old file belongs to neither root nor root's group. A new file made by root
                 // would be 0:0, so the numbers below can come only from the tool having carried
                 // them over.
                 writeWithMode(folder / "out", "old", 0640);
                 ASSERT_EQ(::chown((folder / "out").c_str(), Stranger, StrangerGroup), 0);
             },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 struct stat status {};
                 ASSERT_EQ(::stat((folder / "out").c_str(), &status), 0);
                 EXPECT_EQ(status.st_uid, Stranger);
                 EXPECT_EQ(status.st_gid, StrangerGroup);
                 EXPECT_EQ(status.st_mode & 0777, 0640U);
             }},
        {.name = "another user's file in a shared sticky folder is refused, for root too",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@shared/out"}),
         .exitCode = 1,
         .errors = "is a file that another user put in a shared folder; it is not replaced",
         .needsRoot = true,
         .prepare = [](const ScratchFolder& folder) { plantFile(folder, Stranger); },
         .check = plantedFileUnchanged},
        {.name = "another user's file in a shared sticky folder is refused",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@shared/out"}),
         .exitCode = 1,
         .errors = "is a file that another user put in a shared folder; it is not replaced",
         .needsRoot = true,
         .asOtherUser = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 // openToOthers changes the scratch folder and "in", but not shared, which keeps
                 // its sticky bit. The refusal is then about the owner of the file and not about
                 // reaching it.
                 plantFile(folder, Stranger);
                 openToOthers(folder);
             },
         .check = plantedFileUnchanged},
        {.name = "the user's own file in a shared sticky folder is replaced, its mode kept",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@shared/out"}),
         .needsRoot = true,
         .asOtherUser = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 // The same folder and mode as in the refused rows, with the user as the owner of
                 // the file. Ownership is what makes this row succeed.
                 plantFile(folder, otherUser());
                 openToOthers(folder);
             },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 // The new content is the 17 bytes padded to 24, where the old file held the 3
                 // bytes "old".
                 EXPECT_EQ(fs::file_size(folder / "shared/out"), 24U);
                 // A new file made under the usual umask would come out as 0644, so 0666 shows
                 // that the mode was taken from the old file.
                 EXPECT_EQ(modeOf(folder / "shared/out"), 0666U);
             }},
        {.name = "a replaced file keeps its group where the user belongs to it",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@out"}),
         .needsRoot = true,
         .asOtherUser = true,
         .groups = {StrangerGroup},
         .prepare = [](const ScratchFolder& folder) { groupFile(folder); },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 // `.groups` makes the user a member of StrangerGroup. A user who is not root can
                 // give his file only to a group he belongs to, so this row and the next differ in
                 // nothing but that membership.
                 EXPECT_EQ(ownerOf(folder / "out"), std::make_pair(otherUser(), StrangerGroup));
                 EXPECT_EQ(modeOf(folder / "out"), 0640U);
             }},
        {.name = "a replaced file whose group the user is not in opens to no group",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@out"}),
         .needsRoot = true,
         .asOtherUser = true,
         .prepare = [](const ScratchFolder& folder) { groupFile(folder); },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 // The new file has the user's own group, since he cannot give it to
                 // StrangerGroup.
                 EXPECT_EQ(ownerOf(folder / "out"),
                           std::make_pair(otherUser(), static_cast<gid_t>(otherUser())));
                 // 0640 let StrangerGroup read. Kept on a file of another group, the same bits
                 // would let in people who had no access before, so they must be dropped: 0600.
                 EXPECT_EQ(modeOf(folder / "out"), 0600U);
             }},
        {.name = "a file the user may not write is refused",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@out"}),
         .exitCode = 1,
         .errors = "cannot write the output",
         .asOtherUser = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 // A rename asks for write permission on the folder and not on the file it
                 // replaces. A tool that just renamed would overwrite this read-only file, so the
                 // row fails unless the tool also looks at the file's own mode.
                 writeWithMode(folder / "out", "old", 0444);
                 if (runAsRoot()) {
                     fs::permissions(folder.path(), fs::perms::all);
                     // The file is given to the user the tool runs as, so he owns it and is
                     // stopped by the 0444 alone, as in a run without root.
                     ASSERT_EQ(::chown((folder / "out").c_str(), otherUser(), otherUser()), 0);
                     ASSERT_EQ(::chmod((folder / "in").c_str(), 0644), 0);
                 }
             },
         .check = [](const ScratchFolder& folder,
                     const RunResult&) { EXPECT_EQ(readFile(folder / "out"), textBytes("old")); }},
        {.name = "a pipe planted in a shared sticky folder is refused",
         .arguments = cipher("encrypt", {"-o", "@shared/pipe"}),
         .exitCode = 1,
         .errors = "a pipe that another user made in a shared folder",
         .needsRoot = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 fs::create_directory(folder / "shared");
                 ASSERT_EQ(::chmod((folder / "shared").c_str(), 01777), 0);
                 // Nobody reads this pipe, and opening it for writing in the ordinary way would
                 // wait for a reader. A tool that opens before it looks at the owner runs into the
                 // time limit of runRow.
                 makePipe(folder / "shared/pipe");
                 ASSERT_EQ(::chown((folder / "shared/pipe").c_str(), Stranger, Stranger), 0);
             }},
        // The link rules the kernel keeps, kept by the tool whatever the system's settings.
        {.name = "a link another user planted in a shared sticky folder is refused",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@shared/link"}),
         .exitCode = 1,
         .errors = "is a link that another user put in a shared folder; it is not followed",
         .needsRoot = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 makeSharedFolder(folder / "shared");
                 // The file the link leads to. It belongs to the user who runs the tool, so
                 // nothing but the rule about the link keeps it from being overwritten.
                 writeFile(folder / "victim", textBytes("old"));
                 makeLink(folder / "shared/link", "../victim", Stranger);
             },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 EXPECT_EQ(readFile(folder / "victim"), textBytes("old"));
                 // The link has to stay a link. Had the tool renamed its output onto that name,
                 // the victim would be untouched but the link would be gone.
                 EXPECT_TRUE(fs::is_symlink(folder / "shared/link"));
             }},
        {.name = "the user's own link in a shared folder is followed, the link kept",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@shared/link"}),
         .prepare =
             [](const ScratchFolder& folder) {
                 makeSharedFolder(folder / "shared");
                 writeWithMode(folder / "mine", "old", 0640);
                 // No owner is given, so the link belongs to the user who runs the test. That is
                 // the one difference from the planted link that is refused.
                 makeLink(folder / "shared/link", "../mine");
             },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 EXPECT_TRUE(fs::is_symlink(folder / "shared/link"));
                 EXPECT_EQ(fs::file_size(folder / "mine"), 24U);  // 17 bytes and the padding
                 // The mode comes from the file the link leads to.
                 EXPECT_EQ(modeOf(folder / "mine"), 0640U);
             }},
        {.name = "a link in a shared folder to another user's pipe is refused",
         .arguments = cipher("encrypt", {"-o", "@shared/link"}),
         .exitCode = 1,
         .errors = "a pipe that another user made; it is not written to",
         .needsRoot = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 makeSharedFolder(folder / "shared");
                 fs::create_directory(folder / "private");
                 makePipe(folder / "private/pipe");
                 ASSERT_EQ(::chown((folder / "private/pipe").c_str(), Stranger, Stranger), 0);
                 // The link is the user's own and may be followed; what is refused is the pipe
                 // behind it, which belongs to Stranger. The pipe lies in an ordinary folder, so
                 // the message does not speak of a shared one.
                 makeLink(folder / "shared/link", "../private/pipe");
             }},
        {.name = "a writable file in a folder that takes no new file names the folder",
         .arguments = cipher("encrypt", {"-i", "@in", "-o", "@locked/out"}),
         .exitCode = 1,
         .errors = "locked' takes no new file (Permission denied), and the output is written "
                   "there before it takes the old file's place",
         .asOtherUser = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 fs::create_directory(folder / "locked");
                 // Must come before the folder loses its write permission, or a test that is not
                 // root could not create the file. 0666 lets the user write the file itself, so
                 // the folder is the only obstacle left.
                 writeWithMode(folder / "locked/out", "old", 0666);
                 ASSERT_EQ(::chmod((folder / "locked").c_str(), 0555), 0);
                 openToOthers(folder);
             },
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 EXPECT_EQ(readFile(folder / "locked/out"), textBytes("old"));
             }},
        {.name = "a pseudo file whose size reads 0 is read as a stream",
         .arguments = cipher("encrypt", {"-i", "/proc/self/status", "-o", "@out"}),
         .check = [](const ScratchFolder& folder,
                     const RunResult&) { EXPECT_GT(fs::file_size(folder / "out"), 8U); }},
        {.name = "/dev/null takes the output as a stream",
         .arguments = cipher("encrypt", {"-o", "/dev/null"})},
        {.name = "/dev/stdout is standard output, even when that is a file",
         .arguments = cipher("encrypt", {"-o", "/dev/stdout"}),
         .peer = "des-cbc"},
        {.name = "/dev/fd/N names a descriptor the tool does not hold",
         .arguments = cipher("encrypt", {"-o", "/dev/fd/9"}),
         .exitCode = 1,
         .errors = "Bad file descriptor"},
        {.name = "a key pipe of the user's with no writer is read without waiting",
         .arguments = {"encrypt", "--key-file", "@keypipe", "-v", V, "-i", "@in"},
         .exitCode = 2,
         .errors = "the first line of the key file is empty",
         .prepare = [](const ScratchFolder& folder) { makePipe(folder / "keypipe"); }},
        {.name = "a key file that is a device is refused",
         .arguments = {"encrypt", "--key-file", "/dev/null", "-v", V, "-i", "@in"},
         .exitCode = 1,
         .errors = "the key file '/dev/null' is neither a regular file nor a pipe",
         .check = nothingWritten},
        {.name = "a missing key file is a failed input",
         .arguments = {"encrypt", "--key-file", "@none", "-v", V, "-i", "@in"},
         .exitCode = 1,
         .errors = "cannot open the key file",
         .check = nothingWritten},
        {.name = "another user's key pipe in a shared folder is refused before it is read",
         .arguments = {"encrypt", "--key-file", "@shared/keypipe", "-v", V, "-i", "@in"},
         .exitCode = 1,
         .errors = "is a pipe that another user made in a shared folder; it is not read",
         .needsRoot = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 makeSharedFolder(folder / "shared");
                 // No writer ever opens this pipe. If the tool read before it checked the owner,
                 // it would find nothing to read and give another message than the expected one.
                 makePipe(folder / "shared/keypipe");
                 ASSERT_EQ(::chown((folder / "shared/keypipe").c_str(), Stranger, Stranger), 0);
             },
         .check = nothingWritten},
        {.name = "--key-file - reads the key from standard input when the data is a file",
         .arguments = {"encrypt", "--key-file", "-", "-v", V, "-i", "@plain"},
         .input = K + "\n",
         .prepare =
             [](const ScratchFolder& folder) { writeFile(folder / "plain", textBytes(Plain)); },
         .check =
             [](const ScratchFolder&, const RunResult& result) {
                 // The key came by standard input and must act as the same key given with -k. In
                 // this row "in" holds the key line, because runRows writes row.input there, so
                 // the plain text needs its own file, "plain".
                 EXPECT_EQ(result.output, opensslEncrypts("des-cbc", Plain));
             }},
        {.name = "the key from standard input when the data comes from there too",
         .arguments = {"encrypt", "--key-file", "/dev/stdin", "-v", V},
         .exitCode = 2,
         .errors = "the key comes from standard input, so the data cannot: give -i FILE",
         .check = nothingWritten},
        {.name = "the key and the vector both from standard input",
         .arguments = {"encrypt", "--key-fd", "0", "--iv-file", "-", "-i", "@in"},
         .exitCode = 2,
         .errors = "the key and the vector cannot both come from standard input"},
        {.name = "--key-fd takes a number",
         .arguments = {"encrypt", "--key-fd", "three", "-v", V, "-i", "@in"},
         .exitCode = 2,
         .errors = "--key-fd takes a descriptor's number, such as 3, not 'three'"},
        {.name = "--key-fd of a descriptor that is not open",
         .arguments = {"encrypt", "--key-fd", "9", "-v", V, "-i", "@in"},
         .exitCode = 1,
         .errors = "cannot read the key from descriptor 9: Bad file descriptor",
         .check = nothingWritten},
        {.name = "a key file others may read is used, with a warning",
         .arguments = {"encrypt", "--key-file", "@openkey", "-v", V},
         .errors = "warning: other users may read the key file",
         .prepare =
             [K](const ScratchFolder& folder) {
                 // 0644 lets others read the key file, and that alone draws the warning. The row
                 // leaves exitCode at 0: the key is still used.
                 writeWithMode(folder / "openkey", K + "\n", 0644);
             }},
        // Faults.
        {.name = "a 250-byte output name works",
         .arguments = cipher("encrypt", {"-o", "@" + longName}),
         .check = [longName](const ScratchFolder& folder,
                             const RunResult&) { EXPECT_TRUE(fs::exists(folder / longName)); }},
        {.name = "an input that shrinks during the run fails it",
         .arguments = cipher("encrypt", {"-i", "@big"}),
         .exitCode = 1,
         .errors = "changed size while it was read",
         .act = Act::ShrinkInput,
         .prepare =
             [](const ScratchFolder& folder) {
                 // runActing resizes a file of exactly this name and reckons its new size from
                 // ShrinkingSize, so both must agree with it. The parentheses ask for that many
                 // bytes of value 0x5a.
                 writeFile(folder / "big", Bytes(ShrinkingSize, 0x5a));
             }},
        {.name = "an input that grows during the run fails it",
         .arguments = cipher("encrypt", {"-i", "@big"}),
         .exitCode = 1,
         .errors = "changed size while it was read",
         .act = Act::GrowInput,
         .prepare =
             [](const ScratchFolder& folder) {
                 writeFile(folder / "big", Bytes(ShrinkingSize, 0x5a));
             }},
        {.name = "an empty input name is refused",
         .arguments = cipher("encrypt", {"-i", ""}),
         .exitCode = 2,
         .errors = "-i/--in needs a file name"},
        {.name = "an empty output name is refused",
         .arguments = cipher("encrypt", {"-o", ""}),
         .exitCode = 2,
         .errors = "-o/--out needs a file name"},
        {.name = "help that cannot be written fails",
         .arguments = {"--help"},
         .exitCode = 1,
         .errors = "cannot write to standard output",
         .fullOutput = true},
        {.name = "a failed write to standard output says standard output",
         .arguments = cipher("encrypt", {"-o", "-"}),
         .exitCode = 1,
         .errors = "cannot write to standard output: No space left on device",
         .notInErrors = "'-'",
         .fullOutput = true},
        {.name = "a short key in encrypt: words first, the status after",
         .arguments = {"encrypt", "-k", "abc", "-v", V},
         .exitCode = 2,
         .errors = "morvane: the key is refused: key text shorter than 16 characters (status "
                   "108 ERR_KEY_TOO_SHORT, CipherKey) (see morvane encrypt --help)\n",
         .check = nothingWritten},
        {.name = "a short key in decrypt: words first, the status after",
         .arguments = {"decrypt", "-k", "abc", "-v", V},
         .exitCode = 2,
         .errors = "morvane: the key is refused: key text shorter than 16 characters (status "
                   "108 ERR_KEY_TOO_SHORT, CipherKey) (see morvane decrypt --help)\n",
         .check = nothingWritten},
        {.name = "a short key in weak-key: words first, the status after",
         .arguments = {"weak-key", "abc"},
         .exitCode = 2,
         .errors = "morvane: the key is refused: key text shorter than 16 characters (status "
                   "108 ERR_KEY_TOO_SHORT, CipherKey) (see morvane weak-key --help)\n",
         .check = nothingWritten},
        {.name = "a short key in set-parity: words first, the status after",
         .arguments = {"set-parity", "abc"},
         .exitCode = 2,
         .errors = "morvane: the key is refused: key text shorter than 16 characters (status "
                   "108 ERR_KEY_TOO_SHORT, CipherKey) (see morvane set-parity --help)\n",
         .check = nothingWritten},
        {.name = "an option's slip gets the nearest option",
         .arguments = {"encrypt", "--kye-file", "@key", "-v", V},
         .exitCode = 2,
         .errors = "unknown option '--kye-file'; did you mean --key-file? (see morvane encrypt"},
        {.name = "openssl's command word is no command",
         .arguments = {"enc", "-des-cbc", "-K", K, "-iv", V},
         .exitCode = 2,
         .errors = "enc is no command of morvane's (it is openssl's): give encrypt or decrypt",
         .check = nothingWritten},
        {.name = "an option given twice in two spellings names both",
         .arguments = cipher("encrypt", {"-in", "@f13", "-i", "@f1"}),
         .exitCode = 2,
         .errors = "-in and -i are one option, given more than once; give it once"},
        {.name = "cipher text cut short in a file fails before anything is written",
         .arguments = cipher("decrypt", {"-i", "@cut"}),
         .exitCode = 1,
         .errors = "the input is 13 bytes, not a whole number of 8-byte blocks",
         .notInErrors = "base64",
         .prepare = [](const ScratchFolder& folder) { writeFile(folder / "cut", Bytes(13, 0x9c)); },
         .check = nothingWritten},
        {.name = "base64 given without -a fails before anything is written, with the hint",
         .arguments = cipher("decrypt", {"-i", "@b64"}),
         .exitCode = 1,
         .errors = "(is it base64? give -a)",
         .prepare =
             [](const ScratchFolder& folder) {
                 // 76 characters, a line end, 8 characters and a line end make 86 bytes, which is
                 // ten blocks and 6 bytes over. The length check therefore refuses it, and the
                 // text looks like base64, so the hint belongs there.
                 writeFile(folder / "b64", textBytes(std::string(76, 'Q') + "\nQUJDRA==\n"));
             },
         .check = nothingWritten},
        {.name = "an empty file is no padded cipher text",
         .arguments = cipher("decrypt", {"-i", "@empty"}),
         .exitCode = 1,
         .errors = "the input is empty, but padded data holds at least one block",
         .prepare = [](const ScratchFolder& folder) { writeFile(folder / "empty", Bytes{}); },
         .check = nothingWritten},
        // Messages people understand.
        {.name = "openssl enc's spellings work",
         .arguments = {"encrypt", "-K", K, "-iv", V, "-in", "@in"},
         .peer = "des-cbc"},
        {.name = "openssl enc's -out works",
         .arguments = {"encrypt", "-K", K, "-iv", V, "-out", "@out"},
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 EXPECT_EQ(readFile(folder / "out"), opensslEncrypts("des-cbc", Plain));
             }},
        {.name = "openssl 3's -opt=value spellings",
         .arguments = {"encrypt", "-K=" + K, "-iv=" + V, "-in=in", "-out=out"},
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 // The names stand without "@" because expand replaces it only at the start of an
                 // argument, and "-in=@in" would reach the tool unchanged. They work because the
                 // tool's working folder is the scratch folder.
                 EXPECT_EQ(readFile(folder / "out"), opensslEncrypts("des-cbc", Plain));
             }},
        {.name = "a short option with =value is refused, not split",
         .arguments = cipher("encrypt", {"-o=out"}),
         .exitCode = 2,
         .errors = "'-o=' is no option",
         .check =
             [](const ScratchFolder& folder, const RunResult&) {
                 // "=out" is the name the tool would write if it took the rest of "-o=out" as a
                 // glued value, and "out" the one if it dropped the sign. Neither may appear.
                 EXPECT_FALSE(fs::exists(folder / "=out"));
                 EXPECT_FALSE(fs::exists(folder / "out"));
             }},
        {.name = "-k=HEX is refused without showing the key",
         .arguments = {"encrypt", "-k=" + K, "-v", V},
         .exitCode = 2,
         .errors = "'-k=' is no option"},
        {.name = "openssl's -nosalt names what to give instead",
         .arguments = cipher("encrypt", {"-nosalt"}),
         .exitCode = 2,
         .errors = "-nosalt is an openssl enc option; morvane takes the key itself"},
        {.name = "openssl's -d names the command",
         .arguments = cipher("encrypt", {"-d"}),
         .exitCode = 2,
         .errors = "morvane decrypt"},
        {.name = "openssl's cipher name names the options",
         .arguments = cipher("encrypt", {"-des-cfb8"}),
         .exitCode = 2,
         .errors = "give -m cfb -b 8"},
        {.name = "openssl enc's -a writes base64 as openssl does",
         .arguments = {"encrypt", "-K", K, "-iv", V, "-a", "-in", "@in"},
         .check =
             [](const ScratchFolder&, const RunResult& result) {
                 RunOptions options;
                 options.input = opensslEncrypts("des-cbc", Plain);
                 // The text is compared with its line ends. 24 bytes of cipher text become 32
                 // base64 characters and one line end, the form that openssl's own base64 command
                 // gives for the same bytes.
                 EXPECT_EQ(result.outputText(),
                           runProgram("openssl", {"base64"}, options).outputText());
             }},
        {.name = "openssl's -A points to -a",
         .arguments = cipher("decrypt", {"-A"}),
         .exitCode = 2,
         .errors = "give -a"},
        {.name = "one armour at a time",
         .arguments = cipher("encrypt", {"-a", "--hex"}),
         .exitCode = 2,
         .errors = "give --base64 or --hex, not both"},
        {.name = "text that is not base64 names its line",
         .arguments = cipher("decrypt", {"--base64"}),
         .input = "QUJD\nQUJD\nQU=D\n",
         .exitCode = 1,
         .errors = "the base64 input has '=' in the middle of its data on line 3"},
        {.name = "an option without its value",
         .arguments = {"encrypt", "-v", V, "-k"},
         .exitCode = 2,
         .errors = "--key needs a value (see morvane encrypt --help)",
         .notInErrors = "required"},
        {.name = "an option given twice",
         .arguments = cipher("encrypt", {"-i", "@in", "-i", "@in"}),
         .exitCode = 2,
         .errors = "--in is given more than once"},
        {.name = "a buffer size that is no number",
         .arguments = cipher("encrypt", {"--buffer-size", "abc"}),
         .exitCode = 2,
         .errors = "--buffer-size takes a number of bytes",
         .notInErrors = "not in range"},
        {.name = "an unknown option points to the command's help",
         .arguments = cipher("decrypt", {"--frobnicate"}),
         .exitCode = 2,
         .errors = "unknown option '--frobnicate' (see morvane decrypt --help)"},
        {.name = "a vector that is not hex is called a vector",
         .arguments = {"encrypt", "-k", K, "-v", "0f1e2d3c4b5a697x"},
         .exitCode = 2,
         .errors = "the initialisation vector is refused: vector text holds a character that is "
                   "not a hex digit (status 109 ERR_KEY_NOT_HEX, InitVector)"},
        {.name = "a vector too long",
         .arguments = {"encrypt", "-k", K, "-v", V + "0"},
         .exitCode = 2,
         .errors = "the initialisation vector text is longer than 16 characters",
         .notInErrors = "a initialisation"},
        {.name = "a cut-short input is not blamed on the key",
         .arguments = cipher("decrypt", {}),
         .input = "13 bytes long",
         .exitCode = 1,
         .errors = "not a whole number of 8-byte blocks",
         .notInErrors = "wrong key"},
        {.name = "an empty input is not blamed on the key",
         .arguments = cipher("decrypt", {}),
         .input = "",
         .exitCode = 1,
         .errors = "the input is empty",
         .notInErrors = "wrong key"},
        {.name = "a bad padding gives no hint that writes garbage",
         .arguments = cipher("decrypt", {"-o", "@out"}),
         .input = "0123456789abcdef",
         .exitCode = 1,
         .errors = "a wrong key or vector",
         .notInErrors = "--padding none"},
        {.name = "morvane help", .arguments = {"help"}, .output = "Usage: morvane [OPTIONS]"},
        {.name = "morvane help encrypt",
         .arguments = {"help", "encrypt"},
         .output = "written as a stream"},
    };
    addSignalRows(rows);
    addMistakeRows(rows);
    addManyFileRows(rows);
    return rows;
}

// Turns the rows' "@name" into paths, which a row cannot know beforehand because the scratch
// folder is made just before it runs.
std::vector<std::string> expand(const ScratchFolder& folder,
                                const std::vector<std::string>& arguments) {
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        // Only a leading "@" counts, and what follows is joined to the folder's path:
        // "@shared/out" names a file in a subfolder and "@." the scratch folder itself. An
        // argument that must really begin with "@" cannot be written in a row.
        expanded.push_back(argument.starts_with("@") ? (folder / argument.substr(1)).string()
                                                     : argument);
    }
    return expanded;
}

// A row whose act needs the tool running: its standard input stays open, and standard output
// is a pipe that fills up.
RunResult runActing(const Case& row, const ScratchFolder& folder) {
    RunningProgram tool(MORVANE_TOOL_PATH, expand(folder, row.arguments), folder.path());
    if (row.act == Act::Signal) {
        // Gives the tool its input without closing the pipe, so the tool has data to work on but
        // never sees the end and cannot finish by itself.
        tool.writeInput(textBytes(row.input));
        // Waits until a temporary output exists, for up to 10 seconds. A signal sent earlier could
        // end the tool before it had made any file, and the row would then prove nothing about the
        // removal.
        const bool started = eventually(
            [&folder] {
                const auto names = folder.names();
                return std::any_of(names.begin(), names.end(), [](const std::string& name) {
                    return name.find(".morvane-") != std::string::npos;
                });
            },
            10s);
        // Recorded without leaving the function: fatal assertions cannot be used in a function
        // that returns a value, and the tool still has to be signalled and waited for.
        EXPECT_TRUE(started) << "no temporary output appeared";
        // Signalled the moment the file is there. The input stays open until the tool has
        // ended, so that only the signal can have ended it: the signal reaches the worker
        // through the waiting process, and the end of the input could otherwise overtake it.
        tool.signal(row.signal);
        EXPECT_TRUE(tool.endsWithInputOpen(10s)) << "the signal did not end the tool";
    } else {
        // The tool blocks on its full output pipe with most of the input still unread.
        EXPECT_TRUE(tool.outputArrives(10s));
        // Comes after the first output, which shows that the tool has begun to read the file. It
        // is cut to 10 bytes or doubled to 8 MiB; either way its size no longer agrees with the
        // one it had at the start.
        fs::resize_file(folder / "big", row.act == Act::GrowInput ? 2 * ShrinkingSize : 10);
    }
    // Takes over the exit code and the messages only. Standard output is left out, so checkRow's
    // search of it for key text finds nothing in these rows.
    RunResult result;
    result.exitCode = tool.finish();
    result.errors = tool.errors();
    return result;
}

// `copy` is the tool for a row run as another user.
RunResult runRow(const Case& row, const ScratchFolder& folder, const CopyForUser* copy) {
    // Rows with an act leave here, before the options below are set up, so those options do not
    // apply to them.
    if (row.act != Act::Nothing) {
        return runActing(row, folder);
    }
    RunOptions options;
    options.workingFolder = folder.path();
    if (row.fullOutput) {
        options.standardOutput = "/dev/full";
    }
    std::string tool = MORVANE_TOOL_PATH;
    // The other user may have no access to the folder of the build, so he runs a copy with the
    // environment that belongs to it. The pointer is null for rows that run as the test's own
    // user, and they use the built tool directly.
    if (copy != nullptr) {
        options.user = otherUser();
        options.groups = row.groups;
        options.environment = copy->environment();
        tool = copy->program().string();
    }
    // A row that waits for ever (on a pipe no one reads, say) fails in seconds.
    options.timeLimit = 10s;
    const bool decrypts = row.arguments.front() == "decrypt";
    // An encrypt row with a peer gets its plain input here, and checkRow compares the result with
    // openssl's. A decrypt row gets openssl's cipher text and has to return the plain input. A
    // decrypt row without a peer gets row.input as it stands, which is how the damaged inputs
    // reach the tool.
    options.input =
        !row.peer.empty() && decrypts ? opensslEncrypts(row.peer, row.input) : textBytes(row.input);
    return runProgram(tool, expand(folder, row.arguments), options);
}

void checkRow(const Case& row, const ScratchFolder& folder, const RunResult& result) {
    // The checks in this function do not stop at a failure, so one run shows everything that is
    // wrong with a row. The message carries the tool's standard error, which usually tells why the
    // code differs.
    EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
    if (!row.output.empty()) {
        EXPECT_NE(result.outputText().find(row.output), std::string::npos) << result.outputText();
    }
    if (!row.errors.empty()) {
        EXPECT_NE(result.errors.find(row.errors), std::string::npos) << result.errors;
    }
    if (!row.notInErrors.empty()) {
        EXPECT_EQ(result.errors.find(row.notInErrors), std::string::npos) << result.errors;
    }
    if (!row.peer.empty()) {
        const bool decrypts = row.arguments.front() == "decrypt";
        // The counterpart of the choice in runRow: for decrypt the plain input is expected, for
        // encrypt the bytes openssl writes for it. The whole output must be equal, with nothing
        // before or after it.
        EXPECT_EQ(result.output,
                  decrypts ? textBytes(row.input) : opensslEncrypts(row.peer, row.input));
    }
    // Applies to successful and refused runs alike, and to text that arrived as a mode, a file
    // name or a misspelt option. Both letter cases are searched because a tool that parsed a key
    // and printed it again might use either.
    for (const std::string secret : {Key, Vector, OtherKey}) {
        for (const std::string& form : {secret, upper(secret)}) {
            EXPECT_EQ(result.errors.find(form), std::string::npos) << "stderr shows key text";
            EXPECT_EQ(result.outputText().find(form), std::string::npos) << "stdout shows key text";
        }
    }
    // These are the names at the top of the scratch folder. A row that writes into a folder below
    // it looks there in its own check.
    for (const std::string& name : folder.names()) {
        EXPECT_EQ(name.find(".morvane-"), std::string::npos) << "left behind: " << name;
    }
    // An empty std::function throws when it is called, so a row without a check is passed over.
    if (row.check) {
        row.check(folder, result);
    }
}

// Runs the rows that need root, or the others. Rows left out say why in the test's output.
void runRows(bool rootRows) {
    // Asked once before the loop. Without DES in openssl the rows that name a peer are left out
    // with a line in the output, and the others still run.
    const bool opensslHasDes = desProviders().has_value();
    // As root, a row that runs as another user runs a copy of the tool that the user may reach
    // wherever the build lies; made once, for the first such row.
    std::optional<CopyForUser> copy;
    // Holds the reason why no copy could be made and also serves as the mark that it was tried:
    // once it is filled, later rows do not try again and give the same reason.
    std::string noCopy;
    for (const Case& row : table()) {
        // Puts the row's name on each failure reported below. Without it the assertions in
        // checkRow would not tell which row they belong to.
        SCOPED_TRACE(row.name);
        if (row.needsRoot != rootRows) {
            continue;
        }
        if (!row.peer.empty() && !opensslHasDes) {
            std::cout << "row left out: '" << row.name
                      << "': this openssl enc offers no DES to compare with\n";
            continue;
        }
        // False when the test is not root: the row then runs directly as the present user, whom
        // permissions already bind.
        const bool asOtherUser = row.asOtherUser && runAsRoot();
        if (asOtherUser && !copy && noCopy.empty()) {
            try {
                // The library is copied along with the program, since the other user may be unable
                // to read it where it was built.
                copy.emplace(MORVANE_TOOL_PATH, std::vector<fs::path>{MORVANE_LIBRARY_PATH},
                             otherUser());
            } catch (const std::exception& failure) {
                noCopy = failure.what();
            }
        }
        if (asOtherUser && !copy) {
            // As root the row would prove nothing: root writes where the user may not.
            if (otherUserMayBeMissing()) {
                std::cout << "row left out: '" << row.name
                          << "': MORVANE_TESTS_WITHOUT_OTHER_USER is set and " << noCopy << "\n";
            } else {
                // A missing copy is a failure by default, so that a machine on which these rows
                // cannot run does not pass unnoticed. Leaving them out takes a decision, made by
                // setting the variable.
                ADD_FAILURE() << "this row must run as another user, and " << noCopy
                              << "; set MORVANE_TESTS_WITHOUT_OTHER_USER=1 to leave it out";
            }
            continue;
        }
        // A fresh folder for each row, so that files, modes and owners from one row cannot reach
        // the next.
        const ScratchFolder folder;
        // Written before prepare runs, since several prepare functions change the mode of "in" or
        // replace its content.
        writeFile(folder / "in", textBytes(row.input));
        if (row.prepare) {
            row.prepare(folder);
        }
        // A copy exists whenever asOtherUser is true here, because the branch above has already
        // left the loop for the other case.
        checkRow(row, folder, runRow(row, folder, asOtherUser ? &*copy : nullptr));
    }
}

// Runs as any user. As root it also takes the rows with asOtherUser, which then use the copied
// tool.
TEST(CommandLine, EachCaseOfTheTable) {
    runRows(false);
}

// Rows that give files to other users and plant links and pipes as them.
TEST(CommandLine, EachCaseThatNeedsRoot) {
    // A skipped test is reported as such, so a run without root does not look as if these rows had
    // passed.
    if (!runAsRoot()) {
        GTEST_SKIP() << "these rows give files to other users, which only root may do";
    }
    runRows(true);
}

// The temporary output is the user's alone, 0600, until the rename has put it in place: no
// change of mode, owner or group reaches it under its temporary name, which another user could
// open in that moment. The folder's inotify events name the file each change reached.
TEST(CommandLine, TheTemporaryOutputTakesItsAccessOnlyOnceInPlace) {
    struct AccessCase {
        const char* name;
        bool needsRoot;
        std::function<void(const ScratchFolder&)> prepare;
        // The mode "out" must have at the end. For a new file, 0644 is what 0666 leaves under the
        // usual umask of 022; for a replaced one it is the old file's mode.
        mode_t mode;
    };
    const std::vector<AccessCase> rows{
        {"a new file", false, [](const ScratchFolder&) {}, 0644},
        {"a file of the user's own, 0640", false,
         [](const ScratchFolder& folder) { writeWithMode(folder / "out", "old", 0640); }, 0640},
        {"root replacing another user's file", true,
         [](const ScratchFolder& folder) {
             writeWithMode(folder / "out", "old", 0640);
             ASSERT_EQ(::chown((folder / "out").c_str(), Stranger, StrangerGroup), 0);
         },
         0640},
    };
    for (const AccessCase& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && !runAsRoot()) {
            continue;
        }
        const ScratchFolder folder;
        writeFile(folder / "in", textBytes(Plain));
        row.prepare(folder);
        // Non-blocking, so that the reading loop ends when the queue is empty instead of waiting
        // for more events. Close-on-exec keeps the descriptor out of the tool.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        // Added after prepare, whose own chmod and chown would otherwise be counted as changes
        // before the rename. IN_ATTRIB reports changes of mode, owner and group, and IN_MOVED_TO a
        // name that a rename has put into the folder.
        ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_ATTRIB | IN_MOVED_TO), 0);
        RunOptions options;
        // The arguments say "in" and "out" without "@", as expand is not used here, so both names
        // are resolved from this folder.
        options.workingFolder = folder.path();
        const RunResult result =
            runProgram(MORVANE_TOOL_PATH, cipher("encrypt", {"-i", "in", "-o", "out"}), options);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        std::vector<std::string> changed;
        bool inPlace = false;
        // The kernel fills this buffer with event structures that are then read in place, so it
        // must be aligned for them. A read returns whole events, never part of one.
        alignas(inotify_event) std::array<char, 16384> events{};
        // Runs after the tool has ended, when its events are already queued in the order in which
        // they happened. At the end of the queue read returns -1, which stops the loop.
        for (ssize_t got = 0; (got = ::read(watch, events.data(), events.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                // An event about the watched folder itself carries no name and has len 0; its name
                // field must not be read then.
                const std::string name = event->len > 0 ? event->name : "";
                // Stays true from the first rename to "out" onwards. As the events come in order,
                // this one flag tells whether a later change came before or after the rename.
                inPlace = inPlace || ((event->mask & IN_MOVED_TO) != 0 && name == "out");
                // Changes to the input say nothing about the output. Any other name is recorded, a
                // temporary one included, without the test having to know how such names are
                // built.
                if ((event->mask & IN_ATTRIB) != 0 && name != "in") {
                    changed.push_back((inPlace ? "after the rename: " : "before the rename: ") +
                                      name);
                }
                // Events differ in length: a fixed head, then len bytes of name that include its
                // padding. The next event starts after both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        // Without this check a tool that wrote straight into "out" could pass: no rename would be
        // seen, and with no change recorded the loop below would have nothing to refuse.
        EXPECT_TRUE(inPlace);
        for (const std::string& change : changed) {
            // A change before the rename fails by its prefix, whichever name it touched. One after
            // the rename must have reached "out".
            EXPECT_TRUE(change.starts_with("after the rename: out")) << change;
        }
        EXPECT_EQ(modeOf(folder / "out"), row.mode);
    }
}

// Output names that stand for a descriptor the shell opened write there, at its offset and with
// its flags, as the shell's own redirections do; every other name under /proc is a file like
// any other, replaced whole and under the link rules. Each script runs in the scratch folder,
// where "t" holds "header" before it runs.
struct ShellCase {
    std::string name;
    std::string script = {};  // $TOOL encrypts "in" with $KEYS
    std::string before = {};  // what "t" holds afterwards, before the cipher text; or
    int exitCode = 0;
    // Looked at only when exitCode is not 0, so for a run that succeeds it is ignored; `before` in
    // turn is ignored for a refused run.
    std::string errors = {};  // for a refused run, whose "t" stays "header"
    bool needsRoot = false;
    std::function<void(const ScratchFolder&)> prepare = nullptr;
};

// Runs each script through sh, so that real redirections set up the descriptors, and compares the
// whole of "t" with the text expected before the cipher text and the cipher text itself.
TEST(CommandLine, NamesOfDescriptorsAndProcFiles) {
    // With ">>" the shell opens "t" for appending, so "header" stays and the result is 6 + 24 = 30
    // bytes; with ">" it is emptied first and 24 remain. In the first row the shell has written 6
    // bytes when the tool starts, and opening "t" anew would write over them. In the cwd row "t"
    // holds 100 zeros: writing into it without cutting it would leave 76 of them after the cipher
    // text.
    const std::vector<ShellCase> rows{
        {.name = "/dev/stdout after the shell's own output",
         .script = "{ printf header; $TOOL -o /dev/stdout; } > t",
         .before = "header"},
        {.name = "/dev/stdout appended to",
         .script = "$TOOL -o /dev/stdout >> t",
         .before = "header"},
        {.name = "/dev/stdout truncated by the shell",
         .script = "$TOOL -o /dev/stdout > t",
         .before = ""},
        {.name = "/dev/stderr appended to",
         .script = "$TOOL -o /dev/stderr 2>> t",
         .before = "header"},
        {.name = "/dev/fd/N appended to", .script = "$TOOL -o /dev/fd/3 3>> t", .before = "header"},
        {.name = "/proc/self/fd/N truncated by the shell",
         .script = "$TOOL -o /proc/self/fd/3 3> t",
         .before = ""},
        {.name = "a file under /proc/self/cwd is replaced whole",
         .script = "printf '%0100d' 0 > t; $TOOL -o /proc/self/cwd/t",
         .before = ""},
        {.name = "a link planted in a shared folder is refused through /proc/self/root",
         .script = "$TOOL -o /proc/self/root\"$PWD\"/shared/link",
         .exitCode = 1,
         .errors = "is a link that another user put in a shared folder",
         .needsRoot = true,
         .prepare =
             [](const ScratchFolder& folder) {
                 makeSharedFolder(folder / "shared");
                 // The link leads to the "t" that the test checks afterwards, so an output that
                 // went through the link would show at once as a lost "header".
                 makeLink(folder / "shared/link", "../t", Stranger);
             }},
    };
    RunOptions plain;
    plain.input = textBytes(Plain);
    // The reference comes from the tool itself by way of plain standard output, so this test needs
    // no openssl with DES. What it examines is where the bytes go, and with a fixed key and vector
    // they are the same in each run.
    const Bytes cipherText = runProgram(MORVANE_TOOL_PATH, cipher("encrypt", {}), plain).output;
    // Guards the reference: if this run had failed and given nothing, the comparisons below would
    // accept an empty result.
    ASSERT_EQ(cipherText.size(), 24U);
    for (const ShellCase& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && !runAsRoot()) {
            continue;
        }
        const ScratchFolder folder;
        writeFile(folder / "in", textBytes(Plain));
        writeFile(folder / "t", textBytes("header"));
        if (row.prepare) {
            row.prepare(folder);
        }
        RunOptions options;
        options.workingFolder = folder.path();
        options.timeLimit = 10s;
        // One variable holds the program and its arguments. The scripts use $TOOL without quotes,
        // so the shell splits it at spaces into separate words; the path of the tool must
        // therefore contain no space.
        options.environment = {std::string("TOOL=") + MORVANE_TOOL_PATH + " encrypt -k " + Key +
                               " -v " + Vector + " -i in"};
        const RunResult result = runProgram("sh", {"-c", row.script}, options);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
        if (row.exitCode != 0) {
            EXPECT_NE(result.errors.find(row.errors), std::string::npos) << result.errors;
            // A refused run must leave "t" as it was. The loop then goes on, since there is no
            // cipher text to expect.
            EXPECT_EQ(readFile(folder / "t"), textBytes("header"));
            continue;
        }
        Bytes expected = textBytes(row.before);
        expected.insert(expected.end(), cipherText.begin(), cipherText.end());
        // The whole file is compared, so bytes left over from the old content are found as well as
        // missing ones.
        EXPECT_EQ(readFile(folder / "t"), expected);
    }
}

}  // namespace
}  // namespace morvane::test_support
