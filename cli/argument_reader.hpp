// The command line, read once, word by word, before anything else copies it: each word is a
// command, a morvane option or its value, an openssl enc spelling (taken with its openssl
// meaning or refused with the morvane option to use), a secret, or a word the option parser
// reports. A secret (the value of -k/--key and -v/--iv, the HEX of weak-key and set-parity)
// goes straight from its argument into a holder and is overwritten there with zeros; the
// parser sees "<hidden>" in its place. Short options are never grouped and a short option's
// value is never glued to it (-ofile, -ak..., -vHEX): a tool that carries keys does not guess
// what such a word means, and refuses it with the spelling to use.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/hidden_text.hpp"
#include "secret/secret.hpp"

namespace morvane::cli {

// The words the user typed where the parser gets another spelling ("-K" for "--key").
using Spellings = std::map<std::string, std::string, std::less<>>;

struct CommandLine {
    // For the option parser, after the program's name: `help [COMMAND]` already turned into
    // the --help it stands for, openssl spellings into morvane's, and HiddenWord for secrets.
    std::vector<std::string> words;
    Spellings spellings;
    std::string command;  // the command word, empty when none was given
    // The key (-k/--key of encrypt and decrypt, the HEX of weak-key and set-parity) and the
    // vector, when the command takes them.
    std::optional<SecretText> key;
    std::optional<SecretText> iv;
    // A spelling refused for the parser's sake ("-ofile"): the message, empty when none.
    std::string mistake;

    // `message` with every secret's text, and every word that looks like key text, shown as
    // "<hidden>".
    [[nodiscard]] std::string hidden(std::string message) const;

    // The texts hidden in messages besides key and iv: secrets given where no command takes
    // them, and words that merely look like key text.
    std::vector<SecretText> alsoHidden;
};

// Reads the arguments (`argumentCount` of them, the program's name first) and overwrites every
// secret's text in them, and every copy the system keeps of it, with zeros. A ToolError with
// ExitUsage names an openssl option that has no counterpart here, and what to give instead;
// the secrets are blanked all the same.
CommandLine readCommandLine(int argumentCount, char** arguments);

// Only overwrites the secrets in the arguments, whatever they say: for a process that keeps a
// copy of them and does no work.
void forgetSecretArguments(int argumentCount, char** arguments) noexcept;

}  // namespace morvane::cli
