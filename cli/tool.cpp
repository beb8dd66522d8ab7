/*
 * Takes the raw command line through to an exit code. runTool declares the commands, has
 * readCommandLine take key and vector text out of the words, hands that text to the options of its
 * command, lets CLI11 parse what is left, reports left-over words and then runs the chosen
 * command. One Commands object is shared by all these steps: the parser fills its members, and
 * runCommand reads them afterwards. Mistakes in usage go through one lambda that hides secrets and
 * points to the fitting help, while other failures leave runTool and become a message and an exit
 * code in runToolReportingErrors.
 */
#include "cli/tool.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/argument_reader.hpp"
#include "cli/commands.hpp"
#include "cli/demo.hpp"
#include "cli/exit_codes.hpp"
#include "cli/options.hpp"
#include "cli/parse_errors.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

constexpr const char* KeyWarning =
    "Key text given on the command line (-k/--key, -v/--iv, or HEX) can be seen by\n"
    "other users of this machine, in the process list for instance: keep keys in\n"
    "files that only you can read and give --key-file and --iv-file instead.";

// Shown in the help, so a change to what a command returns has to be made in this text too.
constexpr const char* ExitCodes =
    "Exit codes:\n"
    "  0  done (weak-key: the key is neither weak nor semi-weak)\n"
    "  1  the work failed: input, output, the library, damaged data or a wrong key\n"
    "     (weak-key: the key is weak or semi-weak)\n"
    "  2  a bad command line, or a key or vector that the control refuses";

// The line feed at the end and the one footer() starts with make the blank line between the two
// texts.
constexpr const char* StreamOutputs =
    "A regular output file is replaced only when all went well; a pipe or a device given\n"
    "as -o (/dev/null, /dev/stdout) is written as a stream, like standard output.\n";

std::string footer() {
    return std::string("\n") + KeyWarning + "\n\n" + ExitCodes;
}

// The key commands take their key as HEX or from a file.
struct KeyArgument {
    std::string text;  // what the parser saw: "<hidden>"
    // Filled by handOver before the parse, never by the parser, which sees only a placeholder.
    std::optional<SecretText> secret;
    std::string file;
    // Set by the parser's callbacks, so that an empty value that was given still differs from none
    // at all.
    bool textGiven = false;
    bool fileGiven = false;
};

// The parser and both callbacks keep references to `into`, so it must stay at its address until
// the parse is over.
void addKeyArgument(CLI::App& command, KeyArgument& into) {
    auto* text = command.add_option("HEX", into.text, "the key as 16 hexadecimal digits")
                     ->type_name("")
                     ->each([&into](const std::string&) { into.textGiven = true; });
    auto* file = command.add_option("--key-file", into.file, "file whose first line holds the key")
                     ->type_name("FILE")
                     ->each([&into](const std::string&) { into.fileGiven = true; });
    // With both given the parse fails, so keySourceOf never has to choose between two keys.
    text->excludes(file);
}

// Call it only after the parse, which sets the two flags. With neither set it throws a usage
// error, which runTool reports together with the command's help.
TextSource keySourceOf(const KeyArgument& argument) {
    if (argument.fileGiven) {
        return fileSource(argument.file);
    }
    if (!argument.textGiven) {
        throw ToolError(ExitUsage, "a key is needed: give HEX or --key-file FILE");
    }
    // The source points at the secret inside `argument` and owns nothing, so `argument` must
    // outlive it. The pointer is null when the parser saw a HEX but no secret was handed over.
    return {{}, false, argument.secret ? &*argument.secret : nullptr};
}

// Help goes to standard output; a help that cannot be written is a failed run.
int printHelp(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // Standard output may be buffered, so a full disk can show only when the buffer is written
    // out: flush first, then judge.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        tellUser("cannot write to standard output");
        return ExitFailure;
    }
    return ExitSuccess;
}

// Where a usage error sends the user: the help of the command they were giving.
std::string helpPointer(const CLI::App& app, const std::vector<std::string>& words) {
    // Goes by the words and not by what was parsed, so it also works before the parse or after one
    // that failed. `encrypt --bogus` leads to "morvane encrypt --help".
    for (const std::string& word : words) {
        // With an empty filter CLI11 lists every declared command; get_subcommands() without an
        // argument lists only those the user gave. Both forms are used below, and they are not
        // interchangeable.
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == word) {
                return " (see morvane " + word + " --help)";
            }
        }
    }
    return " (see morvane --help)";
}

std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

// A parser message that starts with an option's name, with the name as the user typed it.
std::string asTyped(std::string message, const Spellings& spellings) {
    for (const auto& [parsed, typed] : spellings) {
        // The space ends the name: without it a message about "--key-file" would also match
        // "--key".
        if (message.starts_with(parsed + " ")) {
            return typed + message.substr(parsed.size());
        }
    }
    return message;
}

// Every spelling of every option of `command`: "--key-file", "-k".
std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    // CLI11 keeps the names without their dashes, which are put back here so that the results
    // compare with typed words. A positional such as HEX has neither kind of name and adds
    // nothing.
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

// "-in is given more than once" when the user gave it as -in and as -i: both spellings named.
std::string withEverySpelling(std::string message, const CLI::App& app,
                              const std::vector<std::string>& words, const Spellings& spellings) {
    // Recognised by its exact wording: a message that ends in any other way comes back unchanged,
    // so the two texts must change together.
    constexpr std::string_view Repeated = " is given more than once; give it once";
    if (!message.ends_with(Repeated)) {
        return message;
    }
    const std::vector<CLI::App*> given = app.get_subcommands();
    // At most one command is accepted, so the first is the one given; without one, the option
    // belongs to the tool itself.
    const CLI::App& command = given.empty() ? app : *given.front();
    const std::string shown = message.substr(0, message.size() - Repeated.size());
    const CLI::Option* option = nullptr;
    for (const CLI::Option* candidate : command.get_options()) {
        for (const std::string& name : optionNames(command)) {
            // The message may already carry the user's spelling, since asTyped runs first, so a
            // name counts when either it or its typed form is the one shown.
            if (candidate->check_name(name) &&
                (name == shown || (spellings.contains(name) && spellings.at(name) == shown))) {
                option = candidate;
            }
        }
    }
    if (option == nullptr) {
        return message;
    }
    std::vector<std::string> typed;
    for (const std::string& word : words) {
        // Only the part before '=' is a name; a value attached to it must neither spoil the
        // comparison nor reach the message.
        const std::string name = word.substr(0, word.find('='));
        if (!name.starts_with("-") || !option->check_name(name)) {
            continue;
        }
        // Looked up by the whole word, value included, so the spelling found may carry a value too
        // and is cut at '=' next.
        const auto spelling = spellings.find(word);
        std::string as = spelling == spellings.end() ? name : spelling->second;
        as = as.substr(0, as.find('='));
        // Each spelling is kept once: -in given twice leaves one entry, and the plain message then
        // says enough.
        if (std::find(typed.begin(), typed.end(), as) == typed.end()) {
            typed.push_back(as);
        }
    }
    if (typed.size() < 2) {
        return message;
    }
    std::string names = typed.front();
    for (std::size_t index = 1; index < typed.size(); ++index) {
        // Three spellings a, b and c are joined as "a, b and c": only the last one gets " and ".
        names += (index + 1 == typed.size() ? " and " : ", ") + typed[index];
    }
    return names + " are one option, given more than once; give it once";
}

// The first command that takes `option` (given before any command), or none.
const CLI::App* commandTaking(const CLI::App& app, std::string_view option) {
    // An option given as --name=value is looked up as --name. When several commands take it, the
    // one declared first is returned.
    const std::string name(option.substr(0, option.find('=')));
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_option_no_throw(name) != nullptr) {
            return command;
        }
    }
    return nullptr;
}

// The first argument the parser left over, as a message; empty when there is none.
std::string leftOver(CLI::App& app, const Spellings& spellings) {
    // Passing true includes what the given command left over, not only the words left at the top
    // level.
    const std::vector<std::string> rest = app.remaining(true);
    if (rest.empty()) {
        return {};
    }
    const std::string& word = rest.front();
    const bool beforeAnyCommand = app.get_subcommands().empty();
    // Before any command, a bare word can only be meant as a command's name.
    if (beforeAnyCommand && !word.starts_with("-")) {
        return unknownCommand(word, commandNames(app));
    }
    const auto typed = spellings.find(word);
    const std::string shown = typed == spellings.end() ? word : typed->second;
    std::string message = unexpectedArgument(shown);
    // An option that some command takes is spelled correctly and merely misplaced, so it gets the
    // advice on its place below and no guess at another name.
    const bool takenByACommand = beforeAnyCommand && commandTaking(app, word) != nullptr;
    if (shown.starts_with("-") && !takenByACommand) {
        const std::vector<CLI::App*> given = app.get_subcommands();
        const std::string nearest = nearestName(shown.substr(0, shown.find('=')),
                                                optionNames(given.empty() ? app : *given.front()));
        if (!nearest.empty()) {
            message += "; did you mean " + nearest + "?";
        }
    }
    if (const CLI::App* owner = beforeAnyCommand ? commandTaking(app, word) : nullptr) {
        message += ": give it after the command, as in morvane " + owner->get_name() + " " +
                   shown.substr(0, shown.find('='));
    }
    return message;
}

// `morvane help WORD` and `morvane WORD --help` with a WORD that names no command: the
// mistake, not the main help.
std::string unknownCommandForHelp(CLI::App& app) {
    // An empty result means that the ordinary help is to be shown. A left-over option does not
    // count as a mistake here, so help asked for beside an unknown option still appears.
    const std::vector<std::string> rest = app.remaining(true);
    if (!app.get_subcommands().empty() || rest.empty() || rest.front().starts_with("-")) {
        return {};
    }
    return unknownCommand(rest.front(), commandNames(app));
}

// The commands and what their options fill in.
struct Commands {
    // The parser holds references to the members below, so a Commands must stay where it was
    // declared and is passed on by reference only.
    CLI::App app{
        "morvane: DES in the FIPS 81 modes, exactly as the Tarnwell control for Visual "
        "Basic gives it. Start with: morvane demo",
        "morvane"};
    bool showVersion = false;
    CipherOptions encryptOptions;
    CipherOptions decryptOptions;
    bool randomParity = false;
    KeyArgument weakKeyArgument;
    KeyArgument parityArgument;
    // Owned by `app` and null until declareCommands has run; runCommand follows them without a
    // check.
    CLI::App* encrypt = nullptr;
    CLI::App* decrypt = nullptr;
    CLI::App* randomKey = nullptr;
    CLI::App* weakKey = nullptr;
    CLI::App* setParity = nullptr;
    CLI::App* demo = nullptr;
};

void declareCipherCommands(Commands& tool) {
    tool.encrypt = tool.app.add_subcommand("encrypt", "encrypt a file or standard input");
    tool.decrypt = tool.app.add_subcommand("decrypt", "decrypt a file or standard input");
    for (auto* command : {tool.encrypt, tool.decrypt}) {
        command->footer(std::string("\n") + StreamOutputs + footer());
    }
    addCipherOptions(*tool.encrypt, tool.encryptOptions);
    addCipherOptions(*tool.decrypt, tool.decryptOptions);
}

void declareKeyCommands(Commands& tool) {
    tool.randomKey =
        tool.app.add_subcommand("random-key", "print a fresh key from the control's RandomKey");
    tool.randomKey->add_flag("--parity", tool.randomParity, "give every byte odd parity");
    tool.weakKey = tool.app.add_subcommand(
        "weak-key",
        "tell whether a key is a DES weak or semi-weak key, its parity bits ignored (exit 0 "
        "not, 1 weak)");
    addKeyArgument(*tool.weakKey, tool.weakKeyArgument);
    tool.weakKey->footer(footer());
    tool.setParity = tool.app.add_subcommand("set-parity", "print the key with odd parity");
    addKeyArgument(*tool.setParity, tool.parityArgument);
    tool.setParity->footer(footer());
}

void declareCommands(Commands& tool) {
    CLI::App& app = tool.app;
    // CLI11 passes the footer, formatter and help flag on to a subcommand at the moment it is
    // added, so these settings must come before the declarations.
    app.footer(footer());
    app.get_formatter()->label("Excludes", "not with");
    app.set_help_flag("-h,--help", "show this help and stop");
    // No command at all is accepted too, so that --version alone gets through the parse to
    // runCommand.
    app.require_subcommand(0, 1);
    app.add_flag("--version", tool.showVersion, "show the control's Version and stop");
    declareCipherCommands(tool);
    declareKeyCommands(tool);
    tool.demo = app.add_subcommand(
        "demo", "the FIPS 81 sample through every mode, both ways: see what the tool does");
    // Only listed: normalisedArguments turns `help [COMMAND]` into --help.
    app.add_subcommand("help", "show this help; morvane help COMMAND shows a command's");
    // Left-over arguments are reported in the tool's own words, after the parse.
    app.allow_extras();
    // The setting above came too late for the commands to inherit it, so each is told separately;
    // otherwise an extra word after a command would be a parse error and never reach leftOver.
    for (CLI::App* command : app.get_subcommands({})) {
        command->allow_extras();
    }
}

// Runs the command that was given; a ToolError tells what went wrong.
int runCommand(Commands& tool) {
    // Checked first, so --version wins even when a command is given with it.
    if (tool.showVersion) {
        return runVersion();
    }
    if (tool.encrypt->parsed()) {
        return runCipher(resolveCipherJob(Direction::Encrypt, tool.encryptOptions));
    }
    if (tool.decrypt->parsed()) {
        return runCipher(resolveCipherJob(Direction::Decrypt, tool.decryptOptions));
    }
    if (tool.randomKey->parsed()) {
        return runRandomKey(tool.randomParity);
    }
    if (tool.weakKey->parsed()) {
        return runWeakKey(keySourceOf(tool.weakKeyArgument));
    }
    if (tool.setParity->parsed()) {
        return runSetParity(keySourceOf(tool.parityArgument));
    }
    if (tool.demo->parsed()) {
        return runDemo();
    }
    // Nothing was asked for, so the help counts as an error message: it goes to standard error,
    // and the exit code tells scripts that no work was done.
    std::fputs(tool.app.help().c_str(), stderr);
    return ExitUsage;
}

// The secrets the reading found, handed to the options of the command they belong to.
void handOver(CommandLine& line, Commands& tool) {
    // Uses the command found by the reading, as the parser has not run yet. The secrets are moved
    // because a SecretText cannot be copied; from here on the options hold them.
    if (line.command == "encrypt" || line.command == "decrypt") {
        CipherOptions& options =
            line.command == "encrypt" ? tool.encryptOptions : tool.decryptOptions;
        options.keyText = std::move(line.key);
        options.ivText = std::move(line.iv);
    } else if (line.command == "weak-key" || line.command == "set-parity") {
        KeyArgument& argument =
            line.command == "weak-key" ? tool.weakKeyArgument : tool.parityArgument;
        argument.secret = std::move(line.key);
    }
}

// Every secret's text the options hold, for messages to hide.
std::vector<std::string_view> heldSecrets(const Commands& tool) {
    // The views point into `tool` and last only as long as its secrets stay in place. Options
    // without a secret are skipped.
    std::vector<std::string_view> texts;
    for (const auto* held :
         {&tool.encryptOptions.keyText, &tool.encryptOptions.ivText, &tool.decryptOptions.keyText,
          &tool.decryptOptions.ivText, &tool.weakKeyArgument.secret, &tool.parityArgument.secret}) {
        if (*held) {
            texts.push_back((*held)->view());
        }
    }
    return texts;
}

// The words as the parser takes them: the program's name first, then a closing null.
std::vector<char*> argumentVector(char* program, std::vector<std::string>& words) {
    // The pointers lead into the strings themselves, so `words` must not be changed or destroyed
    // while they are in use.
    std::vector<char*> pointers{program};
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

int runTool(int argumentCount, char** arguments) {
    Commands tool;
    declareCommands(tool);
    // Every word is read once, before any other code copies one: key and vector text go into
    // holders of their own, and the parser sees "<hidden>" in their place.
    CommandLine line = readCommandLine(argumentCount, arguments);
    // Done before anything can complain, so that heldSecrets already covers the moved texts when
    // the first message is built.
    handOver(line, tool);
    const Spellings& spellings = line.spellings;
    const std::vector<std::string>& words = line.words;
    // The parser gets writable pointers into this copy, while `words` stays as it was read for the
    // messages.
    std::vector<std::string> parsed = line.words;
    std::vector<char*> pointers = argumentVector(arguments[0], parsed);
    // The closing null is not counted: the program's name and two words make four pointers and a
    // count of 3.
    const int wordCount = static_cast<int>(pointers.size()) - 1;
    // A command-line mistake: one line, no key text, and the help to read.
    const auto complain = [&](const std::string& message) {
        // Secrets are hidden before the pointer to the help is added, so a replacement cannot
        // garble the command named there.
        tellUser(hideSecrets(line.hidden(message), heldSecrets(tool)) +
                 helpPointer(tool.app, words));
        return ExitUsage;
    };
    if (!line.mistake.empty()) {
        return complain(line.mistake);
    }
    try {
        // CLI11 reports a request for help by throwing, and those types derive from ParseError, so
        // their handlers must stand before the general one.
        tool.app.parse(wordCount, pointers.data());
    } catch (const CLI::CallForHelp&) {
        if (const std::string problem = unknownCommandForHelp(tool.app); !problem.empty()) {
            return complain(problem);
        }
        return printHelp(tool.app.help());
    } catch (const CLI::CallForAllHelp&) {
        return printHelp(tool.app.help("", CLI::AppFormatMode::All));
    } catch (const CLI::ParseError& error) {
        return complain(
            withEverySpelling(asTyped(inToolWords(error), spellings), tool.app, words, spellings));
    }
    // The parser accepts unknown words, so a parse that succeeded may still have left some; they
    // must be refused before any command runs.
    if (const std::string problem = leftOver(tool.app, spellings); !problem.empty()) {
        return complain(problem);
    }
    try {
        return runCommand(tool);
    } catch (const ToolError& error) {
        // Some usage errors show only when the command starts, such as a missing key from
        // keySourceOf, and they are reported like parse mistakes. Failures of the work itself pass
        // on to the caller, without a pointer to the help.
        if (error.exitCode() != ExitUsage) {
            throw;
        }
        return complain(error.what());
    }
}

// Also catches what runTool throws outside its own handlers, while declaring or reading the
// command line. A ToolError keeps its exit code; any other standard exception ends as ExitFailure.
int runToolReportingErrors(int argumentCount, char** arguments) {
    try {
        return runTool(argumentCount, arguments);
    } catch (const ToolError& error) {
        tellUser(error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        tellUser(std::string("unexpected failure: ") + error.what());
        return ExitFailure;
    }
}

}  // namespace morvane::cli
