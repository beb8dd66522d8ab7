// Key text on the command line, kept out of every message: the argument parser's errors may
// quote the arguments they stumble on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "secret/secret.hpp"

namespace morvane::cli {

// The values of -k/--key and -v/--iv, the HEX argument of weak-key and set-parity, and any
// other argument that looks like key text: views into `arguments`.
std::vector<std::string_view> secretArguments(int argumentCount, char** arguments);

// Overwrites with zeros the characters of every secret argument, and every copy the system keeps
// of them, once the tool has its own copy: key text then lingers neither in the process's memory
// nor in its listed command line.
void blankSecretArguments(int argumentCount, char** arguments);

// `message` with every run of 16 or more hexadecimal digits replaced by "<hidden>": whatever
// option or path carried it, such a run may be key text.
std::string hideKeyLikeText(std::string message);

// The secret arguments taken off the command line before anything else reads it: each one's
// text goes straight from the argument into a holder of its own and is overwritten there with
// zeros, and the words the option parser gets hold a placeholder in its place ("<secret 1>"),
// which readKeyText turns back into the text. While one of these lives, its placeholders stand
// for its secrets.
class SecretArguments {
  public:
    SecretArguments(int argumentCount, char** arguments);
    ~SecretArguments();
    SecretArguments(const SecretArguments&) = delete;
    SecretArguments& operator=(const SecretArguments&) = delete;

    // The arguments with placeholders for the secrets, the program's name first and a closing
    // null; the pointers stay valid as long as this lives.
    char** words() { return pointers_.data(); }
    int wordCount() const { return static_cast<int>(pointers_.size()) - 1; }

    // `message` with every placeholder and every secret's text replaced by "<hidden>".
    std::string hidden(std::string message) const;

    // The secret `placeholder` stands for, while a SecretArguments lives; nothing otherwise.
    static const SecretText* secretFor(std::string_view placeholder);

  private:
    void take(int argumentCount, char** arguments);

    std::vector<SecretText> secrets_;
    std::vector<SecretText> shownLikeKeys_;
    std::vector<std::string> placeholders_;
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// `message` with every occurrence of each secret replaced by "<hidden>".
std::string hideSecrets(std::string message, const std::vector<std::string_view>& secrets);

}  // namespace morvane::cli
