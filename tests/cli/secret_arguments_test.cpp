// Key and vector text leaves the command line before any other code copies it: the words the
// option parser gets hold placeholders, the arguments hold zeros, and only the placeholder
// leads back to the text. What merely looks like key text stays as typed.
#include "cli/secret_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::cli {
namespace {

// Runs a table of command lines through SecretArguments and checks where the key and vector text
// can still be seen. The test builds a writable argv from a row, constructs the object over it,
// then compares the parser's words, looks up the placeholders and searches the arguments for the
// secrets. Placeholders count from 1 in the order of the row's secrets. Lookup is static, yet it
// depends on a living object, so the checks sit in an inner scope and one more lookup follows it.
struct Case {
    const char* label;
    std::vector<std::string> arguments;  // after the program's name
    std::vector<std::string> words;      // what the parser sees
    std::vector<std::string> secrets;    // what the placeholders stand for, in order
};

const std::vector<Case> Cases{
    {"--key and --iv",
     {"encrypt", "--key", "5a1fc24e9d03b786", "--iv", "0f1e2d3c4b5a6978"},
     {"encrypt", "--key", "<secret 1>", "--iv", "<secret 2>"},
     {"5a1fc24e9d03b786", "0f1e2d3c4b5a6978"}},
    {"--key=HEX and -kHEX",
     {"encrypt", "--key=5a1fc24e9d03b786", "-v0f1e2d3c4b5a6978"},
     {"encrypt", "--key=<secret 1>", "-v<secret 2>"},
     {"5a1fc24e9d03b786", "0f1e2d3c4b5a6978"}},
    {"openssl's -K and -iv",
     {"encrypt", "-K", "abc", "-iv", ""},
     {"encrypt", "-K", "<secret 1>", "-iv", "<secret 2>"},
     {"abc", ""}},
    {"openssl 3's -K=HEX and -iv=HEX: the text after the sign",
     {"encrypt", "-K=5a1fc24e9d03b786", "-iv=0f1e2d3c4b5a6978"},
     {"encrypt", "-K=<secret 1>", "-iv=<secret 2>"},
     {"5a1fc24e9d03b786", "0f1e2d3c4b5a6978"}},
    {"a key command's HEX, however short", {"weak-key", "12"}, {"weak-key", "<secret 1>"}, {"12"}},
    {"a key file's name is no key",
     {"set-parity", "--key-file", "deadbeefcafe"},
     {"set-parity", "--key-file", "deadbeefcafe"},
     {}},
    {"a stray argument like key text stays as typed",
     {"encrypt", "-i", "0123456789abcdef"},
     {"encrypt", "-i", "0123456789abcdef"},
     {}},
};

TEST(SecretArguments, TheParserSeesPlaceholdersAndTheArgumentsHoldNoKey) {
    for (const Case& given : Cases) {
        SCOPED_TRACE(given.label);
        std::vector<std::string> storage{"morvane"};
        storage.insert(storage.end(), given.arguments.begin(), given.arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings' own buffers, which SecretArguments overwrites.
        // Growing `storage` after this loop could move the strings and leave argv dangling.
        for (std::string& argument : storage) {
            argv.push_back(argument.data());
        }
        // As in main, argv ends with a null pointer that the count leaves out.
        argv.push_back(nullptr);
        const int count = static_cast<int>(storage.size());
        {
            SecretArguments secrets(count, argv.data());
            ASSERT_EQ(secrets.wordCount(), count);
            // Word 0 is the program's name, so the comparison starts at word 1. The count was
            // asserted first because it bounds this range.
            std::vector<std::string> words(secrets.words() + 1, secrets.words() + count);
            EXPECT_EQ(words, given.words);
            for (std::size_t index = 0; index < given.secrets.size(); ++index) {
                const std::string placeholder = "<secret " + std::to_string(index + 1) + ">";
                const SecretText* secret = SecretArguments::secretFor(placeholder);
                ASSERT_NE(secret, nullptr) << placeholder;
                EXPECT_EQ(secret->view(), given.secrets[index]);
                // The message holds both the secret and its placeholder, and both must come out as
                // <hidden>. An empty secret has no text to replace, so its quotes stay empty.
                EXPECT_EQ(
                    secrets.hidden("bad key '" + given.secrets[index] + "' as " + placeholder),
                    given.secrets[index].empty() ? "bad key '' as <hidden>"
                                                 : "bad key '<hidden>' as <hidden>");
            }
            for (const std::string& secret : given.secrets) {
                for (int index = 1; index < count; ++index) {
                    // Searching for an empty string succeeds at position 0, so the empty vector
                    // would fail this check in any argument.
                    if (!secret.empty()) {
                        EXPECT_EQ(std::string(argv[index]).find(secret), std::string::npos)
                            << "the key text is still in argument " << index;
                    }
                }
            }
        }
        EXPECT_EQ(SecretArguments::secretFor("<secret 1>"), nullptr)
            << "a placeholder leads nowhere once its arguments are gone";
    }
}

}  // namespace
}  // namespace morvane::cli
