// Every word of the command line sorted once: the parser gets the words with "<hidden>" where a
// secret was, the secret lands in the key or vector holder of the command that takes it, and the
// arguments hold zeros where any secret was, also one given where no command takes it or in a
// spelling that is refused.
#include "cli/argument_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// Runs sample command lines through readCommandLine and checks both what it returns and what it
// leaves in the argument storage. The first test walks a table in which a refusal comes back as
// the mistake text; the second gives spellings that end in a thrown ToolError. Both tests build
// argv over strings they own, so that zeros written through the pointers can be seen afterwards. K
// and V are different texts of 16 hex digits, so a search for one cannot match the other.
constexpr const char* K = "5a1fc24e9d03b786";
constexpr const char* V = "0f1e2d3c4b5a6978";

// One command line and what must come of it. The later fields have defaults, so a row may stop
// after words and then expects no key, no vector and no mistake.
struct Case {
    const char* label;
    std::vector<std::string> arguments;  // after the program's name
    std::vector<std::string> words;      // what the parser sees
    // nullopt expects no key at all, which differs from an empty one: the row with -iv "" expects
    // a vector that is present and empty.
    std::optional<std::string> key = std::nullopt;
    std::optional<std::string> iv = std::nullopt;
    std::string mistake = {};               // a fragment of the refusal, when one is expected
    // No entry may be empty, since an empty text is found in every string. That is why the row
    // with -iv "" lists "abc" alone.
    std::vector<std::string> blanked = {};  // texts that must be gone from the arguments
};

// The rows that expect a mistake also show what is dropped from words: "-ak" goes together with
// the key after it, while "-outfile" goes and its "x" stays.
const std::vector<Case> Cases{
    {"--key and --iv",
     {"encrypt", "--key", K, "--iv", V},
     {"encrypt", "--key", "<hidden>", "--iv", "<hidden>"},
     K,
     V,
     {},
     {K, V}},
    {"--key=HEX, and -k and -v",
     {"decrypt", "--key=" + std::string(K), "-v", V},
     {"decrypt", "--key=<hidden>", "-v", "<hidden>"},
     K,
     V,
     {},
     {K, V}},
    {"openssl's -K and -iv, short values too",
     {"encrypt", "-K", "abc", "-iv", ""},
     {"encrypt", "--key", "<hidden>", "--iv", "<hidden>"},
     "abc",
     "",
     {},
     {"abc"}},
    {"openssl 3's -K=HEX and -iv=HEX",
     {"encrypt", "-K=" + std::string(K), "-iv=" + std::string(V)},
     {"encrypt", "--key=<hidden>", "--iv=<hidden>"},
     K,
     V,
     {},
     {K, V}},
    {"a key command's HEX, however short", {"weak-key", "12"}, {"weak-key", "<hidden>"}, "12"},
    {"a key command's HEX after --", {"set-parity", "--", K}, {"set-parity", "--", "<hidden>"}, K},
    {"a key file's name is no key",
     {"set-parity", "--key-file", "deadbeefcafe"},
     {"set-parity", "--key-file", "deadbeefcafe"}},
    {"a value is the next word whatever it looks like",
     {"encrypt", "-o", "-ak" + std::string(K), "-i", "-"},
     {"encrypt", "-o", "-ak" + std::string(K), "-i", "-"}},
    {"help COMMAND", {"help", "encrypt"}, {"encrypt", "--help"}},
    {"-k before the command is no key, but leaves the arguments",
     {"-k", K, "encrypt"},
     {"-k", "<hidden>", "encrypt"},
     std::nullopt,
     std::nullopt,
     {},
     {K}},
    {"-k to a key command is no key, but leaves the arguments",
     {"weak-key", "-k", K},
     {"weak-key", "-k", "<hidden>"},
     std::nullopt,
     std::nullopt,
     {},
     {K}},
    {"-k given twice: the first is the key, the parser sees both",
     {"encrypt", "-k", K, "-k", V},
     {"encrypt", "-k", "<hidden>", "-k", "<hidden>"},
     K,
     std::nullopt,
     {},
     {K, V}},
    {"a flag grouped with -k and the key",
     {"encrypt", "-ak" + std::string(K)},
     {"encrypt"},
     std::nullopt,
     std::nullopt,
     "give -a -k HEX",
     {K}},
    {"a flag grouped with -k, the key after it",
     {"encrypt", "-ak", "1234567890123456"},
     {"encrypt"},
     std::nullopt,
     std::nullopt,
     "give -a -k HEX",
     {"1234567890123456"}},
    {"the vector glued to -v",
     {"encrypt", "-v" + std::string(V)},
     {"encrypt"},
     std::nullopt,
     std::nullopt,
     "-v takes its value after a space",
     {V}},
    {"openssl's -K glued to its key, after a flag",
     {"encrypt", "-aK" + std::string(K)},
     {"encrypt"},
     std::nullopt,
     std::nullopt,
     "give -a -K HEX",
     {K}},
    {"-outfile", {"encrypt", "-outfile", "x"}, {"encrypt", "x"}, {}, {}, "give -o FILE"},
};

// The pointers lead into the strings' own storage, so the caller must keep the strings alive and
// must not add to or resize them while the result is in use.
std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    // The closing null matches argv[argc] of a real main; callers pass the count without it.
    pointers.push_back(nullptr);
    return pointers;
}

// Looks for each secret in every argument, not just where it was given, so a copy moved to another
// word would be found too.
void expectBlanked(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        for (const std::string& argument : arguments) {
            // The storage itself: a blanked argument ends at its first zero.
            EXPECT_EQ(std::string(argument.c_str()).find(secret), std::string::npos)
                << "still in the arguments: " << secret;
        }
    }
}

TEST(ArgumentReader, SortsEveryWordOnceAndLeavesNoSecretInTheArguments) {
    for (const Case& given : Cases) {
        // Names the row in any failure below, since all rows share the same checks.
        SCOPED_TRACE(given.label);
        std::vector<std::string> arguments{"morvane"};
        // All words must be in place before argumentVector runs: a later insert could move the
        // strings and leave its pointers dangling.
        arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
        std::vector<char*> argv = argumentVector(arguments);
        const CommandLine line = readCommandLine(static_cast<int>(arguments.size()), argv.data());
        EXPECT_EQ(line.words, given.words);
        // Copied into an optional string so that a missing key and an empty one compare as
        // different.
        EXPECT_EQ(line.key ? std::optional<std::string>(line.key->view()) : std::nullopt,
                  given.key);
        EXPECT_EQ(line.iv ? std::optional<std::string>(line.iv->view()) : std::nullopt, given.iv);
        if (given.mistake.empty()) {
            EXPECT_EQ(line.mistake, "");
        } else {
            // Only a fragment is compared, so the rest of the wording may change without breaking
            // the row.
            EXPECT_NE(line.mistake.find(given.mistake), std::string::npos) << line.mistake;
            // The mistake may quote what was typed, so it is checked after hidden() has replaced
            // the secrets.
            EXPECT_EQ(line.hidden(line.mistake).find(K), std::string::npos);
        }
        expectBlanked(arguments, given.blanked);
        // The words are separate strings, so zeros in the arguments prove nothing about them.
        for (const std::string& word : line.words) {
            for (const std::string& secret : given.blanked) {
                EXPECT_EQ(word.find(secret), std::string::npos) << "the parser sees " << secret;
            }
        }
        if (line.key) {
            // hidden() must also work on text the reader did not write: with key "abc", "key
            // 'abc'" becomes "key '<hidden>'". An empty key gives it nothing to replace.
            EXPECT_EQ(line.hidden("key '" + std::string(line.key->view()) + "'"),
                      line.key->view().empty() ? "key ''" : "key '<hidden>'");
        }
    }
}

TEST(ArgumentReader, AnOpensslSpellingWithNoCounterpartIsRefusedWithTheSecretsBlanked) {
    // Each list needs at least two words, because the failure message below quotes given[1].
    for (const std::vector<std::string>& given : std::vector<std::vector<std::string>>{
             {"encrypt", "-k", K, "-nopad"},
             {"encrypt", "-kfile", "f", "-v", V},
             {"encrypt", "-k=" + std::string(K)},
             {"encrypt", "-des-cbc", "-K", K},
         }) {
        std::vector<std::string> arguments{"morvane"};
        arguments.insert(arguments.end(), given.begin(), given.end());
        std::vector<char*> argv = argumentVector(arguments);
        try {
            (void)readCommandLine(static_cast<int>(arguments.size()), argv.data());
            // Reached only when readCommandLine returns, which is the failure here.
            ADD_FAILURE() << given[1] << " was taken";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.exitCode(), ExitUsage);
            const std::string what = error.what();
            // Either wording will do, as the lists mix different kinds of refused spelling.
            EXPECT_TRUE(what.find("openssl enc option") != std::string::npos ||
                        what.find("is no option") != std::string::npos)
                << what;
        }
        // Runs after the catch because the exception must not leave before the secrets are
        // blanked. A list without V passes that half of the check trivially.
        expectBlanked(arguments, {K, V});
    }
}

}  // namespace
}  // namespace morvane::cli
