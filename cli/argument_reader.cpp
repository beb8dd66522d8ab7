#include "cli/argument_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cli/openssl_spellings.hpp"
#include "cli/tool_error.hpp"
#include "os/program_start.hpp"

namespace morvane::cli {
namespace {

enum class Takes { Nothing, Value, Key, Vector };

struct Rule {
    std::string_view name;
    Takes takes;
    std::string_view shownValue;  // how the help names its value
};

// The options of encrypt and decrypt that take a value; the key and the vector are secrets.
constexpr std::array<Rule, 22> CipherRules{{
    {"-m", Takes::Value, "MODE"},
    {"--mode", Takes::Value, "MODE"},
    {"-b", Takes::Value, "BITS"},
    {"--block-size", Takes::Value, "BITS"},
    {"-k", Takes::Key, "HEX"},
    {"--key", Takes::Key, "HEX"},
    {"--key-file", Takes::Value, "FILE"},
    {"-v", Takes::Vector, "HEX"},
    {"--iv", Takes::Vector, "HEX"},
    {"--iv-file", Takes::Value, "FILE"},
    {"--key-fd", Takes::Value, "N"},
    {"--iv-fd", Takes::Value, "N"},
    {"--buffer-size", Takes::Value, "N"},
    {"--padding", Takes::Value, "NAME"},
    {"-i", Takes::Value, "FILE"},
    {"--in", Takes::Value, "FILE"},
    {"-o", Takes::Value, "FILE"},
    {"--out", Takes::Value, "FILE"},
    {"--out-dir", Takes::Value, "DIR"},
    {"--suffix", Takes::Value, "SUFFIX"},
    {"-j", Takes::Value, "N"},
    {"--jobs", Takes::Value, "N"},
}};
constexpr Rule KeyFileRule{"--key-file", Takes::Value, "FILE"};
// The short options that take no value, anywhere.
constexpr std::array<Rule, 2> ShortFlags{{{"-a", Takes::Nothing, ""}, {"-h", Takes::Nothing, ""}}};

constexpr std::array<std::string_view, 7> CommandWords{
    "encrypt", "decrypt", "random-key", "weak-key", "set-parity", "demo", "help"};

constexpr std::string_view CipherPrefix = "-des-";

bool isCipherCommand(std::string_view command) {
    return command == "encrypt" || command == "decrypt";
}

bool isKeyCommand(std::string_view command) {
    return command == "weak-key" || command == "set-parity";
}

// A secret wherever it is given: the value of these is key text even where no command takes
// it, so it is taken off the command line all the same.
Takes secretOption(std::string_view name) {
    for (const Rule& rule : CipherRules) {
        if (rule.name == name && rule.takes != Takes::Value) {
            return rule.takes;
        }
    }
    return Takes::Nothing;
}

// What `name` takes after `command`: Nothing for a flag or an option the command lacks.
Takes takenBy(std::string_view command, std::string_view name) {
    if (const Takes secret = secretOption(name); secret != Takes::Nothing) {
        return secret;
    }
    if (isCipherCommand(command)) {
        for (const Rule& rule : CipherRules) {
            if (rule.name == name) {
                return rule.takes;
            }
        }
    }
    if (isKeyCommand(command) && name == KeyFileRule.name) {
        return Takes::Value;
    }
    return Takes::Nothing;
}

// The rule of the short option `-LETTER`, if morvane has one.
const Rule* shortRule(char letter) {
    const std::string name{'-', letter};
    for (const Rule& rule : CipherRules) {
        if (rule.name == name) {
            return &rule;
        }
    }
    for (const Rule& rule : ShortFlags) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

// A word of this many hexadecimal digits or more, letters among them, is taken for key text in
// messages; a plain number ("--buffer-size 99999999999") is shown as typed.
constexpr std::size_t KeyLikeLength = 8;

bool looksLikeKeyText(std::string_view word) {
    return word.size() >= KeyLikeLength &&
           word.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos &&
           word.find_first_not_of("0123456789") != std::string_view::npos;
}

std::string openssl(std::string_view option, std::string_view advice) {
    return std::string(option) + " is an openssl enc option; " + std::string(advice);
}

// openssl enc's -des-MODE names the cipher; here the mode and width are options of their own.
std::string cipherNameAdvice(std::string_view option) {
    constexpr std::size_t ModeLength = 3;
    const std::string_view rest = option.substr(CipherPrefix.size());
    const std::string_view mode = rest.substr(0, ModeLength);
    if (mode != "ecb" && mode != "cbc" && mode != "cfb" && mode != "ofb") {
        return openssl(option, "morvane gives single DES in ecb, cbc, cfb and ofb (-m MODE)");
    }
    std::string advice = "give -m " + std::string(mode);
    if (rest.size() > ModeLength) {
        advice += " -b " + std::string(rest.substr(ModeLength));
    }
    return openssl(option, advice);
}

// The reading, word by word.
class Reader {
  public:
    Reader(int argumentCount, char** arguments) : count_(argumentCount), arguments_(arguments) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Whatever happens, the secrets found leave the arguments.
    ~Reader() { blank(); }

    CommandLine read() {
        int index = 1;
        const bool helpWord = count_ > 1 && std::string_view(arguments_[1]) == "help";
        if (helpWord) {
            index = 2;
        }
        while (index < count_) {
            index = sort(index);
        }
        if (helpWord) {
            line_.words.emplace_back("--help");
        }
        blank();
        if (!refusal_.empty()) {
            throw ToolError(ExitUsage, line_.hidden(refusal_));
        }
        return std::move(line_);
    }

  private:
    // Sorts the word at `index` (and its value); returns the index of the next word.
    int sort(int index) {
        char* const word = arguments_[index];
        const std::string_view text = word;
        if (optionsEnded_ || text == "-" || !text.starts_with('-')) {
            positional(word);
            return index + 1;
        }
        if (text == "--") {
            optionsEnded_ = true;
            line_.words.emplace_back(text);
            return index + 1;
        }
        if (text.starts_with("--")) {
            const std::size_t equals = text.find('=');
            return option(index, text.substr(0, equals),
                          equals == std::string_view::npos ? nullptr : word + equals + 1, text);
        }
        return shortWord(index);
    }

    int shortWord(int index) {
        char* const word = arguments_[index];
        const std::string_view text = word;
        // openssl 3 takes -opt=value for its single-dash options; those it shares with morvane
        // are taken so too.
        if (const std::size_t equals = text.find('='); equals != std::string_view::npos) {
            const std::string_view name = text.substr(0, equals);
            for (const Spelling& spelling : OpensslSpellings) {
                if (name == spelling.openssl && spelling.takesValue) {
                    return option(index, spelling.morvane, word + equals + 1, text);
                }
            }
            if (secretOption(name) != Takes::Nothing) {
                protect(word + equals + 1);
            }
            std::string message = "'";
            message.append(name).append(
                "=' is no option: give a single-dash option its value after a space, or a long "
                "option as --NAME=VALUE");
            refuse(std::move(message));
            return index + 1;
        }
        for (const Spelling& spelling : OpensslSpellings) {
            if (text != spelling.openssl) {
                continue;
            }
            if (spelling.morvane.empty()) {
                refuse(openssl(text, spelling.advice));
                return index + 1;
            }
            return option(index, spelling.morvane, nullptr, text);
        }
        if (text.starts_with(CipherPrefix)) {
            refuse(cipherNameAdvice(text));
            return index + 1;
        }
        if (text.size() == 2) {
            return option(index, text, nullptr, text);
        }
        return joinedShortOptions(index);
    }

    // -ofile, -vHEX, -ab, -ak<KEY>, openssl's -K<KEY>: refused with the spelling to use. The
    // value of a key or vector option among them is blanked, and never shown.
    int joinedShortOptions(int index) {
        char* const word = arguments_[index];
        const std::string_view text = word;
        for (const std::string_view prefix : {"-K", "-iv"}) {
            if (text.starts_with(prefix)) {
                protect(word + prefix.size());
                mistake(std::string(prefix) + " takes its value after a space: give " +
                        std::string(prefix) + " HEX");
                return index + 1;
            }
        }
        if (shortRule(text[1]) == nullptr) {
            // No option of morvane's: the parser names it as unknown.
            line_.words.emplace_back(text);
            hideIfKeyLike(text);
            return index + 1;
        }
        std::string spelling;
        for (std::size_t place = 1; place < text.size(); ++place) {
            const Rule* rule = shortRule(text[place]);
            spelling.append(spelling.empty() ? "-" : " -");
            spelling.push_back(text[place]);
            if (rule == nullptr) {
                // Not morvane's: whatever follows is not read as letters. openssl's -K is key text.
                if (text[place] == 'K') {
                    protect(word + place + 1);
                    spelling += " HEX";
                }
                break;
            }
            if (rule->takes == Takes::Nothing) {
                continue;
            }
            if (rule->takes != Takes::Value) {
                protect(word + place + 1);
                // -ak KEY: the key is the next word.
                if (place + 1 == text.size() && index + 1 < count_) {
                    protect(arguments_[++index]);
                }
            }
            spelling.append(" ").append(rule->shownValue);
            if (place == 1) {
                mistake(std::string(rule->name) + " takes its value after a space: give " +
                        spelling);
                return index + 1;
            }
            break;
        }
        mistake("short options are given one at a time: give " + spelling + " for '" +
                std::string(text.substr(0, std::min<std::size_t>(text.size(), 3))) +
                (text.size() > 3 ? "...'" : "'"));
        return index + 1;
    }

    // The option `name` (as the parser knows it), typed as `typed`, with its value after "="
    // (`inlineValue`) or in the next word.
    int option(int index, std::string_view name, char* inlineValue, std::string_view typed) {
        const Takes takes = takenBy(line_.command, name);
        const bool hasNext = index + 1 < count_;
        std::string emitted(name);
        if (takes == Takes::Key || takes == Takes::Vector) {
            if (inlineValue == nullptr && !hasNext) {
                emit(emitted, typed);
                return index + 1;
            }
            char* const value = inlineValue != nullptr ? inlineValue : arguments_[index + 1];
            keep(takes, value, false);
            if (inlineValue != nullptr) {
                emit(emitted + "=" + std::string(HiddenWord),
                     std::string(typed.substr(0, typed.find('=') + 1)) + std::string(HiddenWord));
                return index + 1;
            }
            emit(emitted, typed);
            line_.words.emplace_back(HiddenWord);
            return index + 2;
        }
        if (inlineValue != nullptr) {
            hideIfKeyLike(inlineValue);
            emit(emitted + "=" + inlineValue, typed);
            return index + 1;
        }
        emit(emitted, typed);
        if (takes == Takes::Value && hasNext) {
            // The next word is the value whatever it looks like, as the parser takes it.
            line_.words.emplace_back(arguments_[index + 1]);
            hideIfKeyLike(arguments_[index + 1]);
            return index + 2;
        }
        return index + 1;
    }

    void positional(char* word) {
        const std::string_view text = word;
        if (line_.command.empty() && !optionsEnded_ &&
            std::find(CommandWords.begin(), CommandWords.end(), text) != CommandWords.end()) {
            line_.command = text;
            line_.words.emplace_back(text);
            return;
        }
        // openssl's command word, where morvane's commands name the direction.
        if (line_.command.empty() && !optionsEnded_ && text == "enc") {
            refuse(
                "enc is no command of morvane's (it is openssl's): give encrypt or decrypt, as "
                "in morvane encrypt -m cbc");
            line_.command = "encrypt";
            return;
        }
        if (isKeyCommand(line_.command) && text != "-") {
            keep(Takes::Key, word, true);
            line_.words.emplace_back(HiddenWord);
            return;
        }
        hideIfKeyLike(text);
        line_.words.emplace_back(text);
    }

    void emit(const std::string& word, std::string_view typed) {
        if (word != typed) {
            line_.spellings.emplace(word, typed);
        }
        line_.words.push_back(word);
    }

    // A secret's text into its holder: the command's key or vector, or, where the command takes
    // none that way or it was given before, only to be hidden. The key commands take their key
    // as HEX, the cipher commands as an option.
    void keep(Takes takes, char* text, bool hex) {
        const bool wanted = hex ? isKeyCommand(line_.command) : isCipherCommand(line_.command);
        std::optional<SecretText>& holder = takes == Takes::Key ? line_.key : line_.iv;
        if (wanted && !holder) {
            holder.emplace(std::string_view(text));
        } else {
            line_.alsoHidden.emplace_back(std::string_view(text));
        }
        protect(text);
    }

    void protect(char* text) { found_.emplace_back(text); }

    void hideIfKeyLike(std::string_view text) {
        if (looksLikeKeyText(text)) {
            line_.alsoHidden.emplace_back(text);
        }
    }

    void refuse(std::string message) {
        if (refusal_.empty()) {
            refusal_ = std::move(message);
        }
    }

    void mistake(std::string message) {
        if (line_.mistake.empty()) {
            line_.mistake = std::move(message);
        }
    }

    // The copies the system keeps of the command line go first, while the texts are there.
    void blank() noexcept {
        if (found_.empty()) {
            return;
        }
        os::forgetCommandLineTexts(found_);
        for (const std::string_view text : found_) {
            // The views point into the arguments themselves, which main() may write.
            wipeSecret(const_cast<char*>(text.data()), text.size());
        }
        found_.clear();
    }

    int count_;
    char** arguments_;
    CommandLine line_;
    std::vector<std::string_view> found_;
    std::string refusal_;
    bool optionsEnded_ = false;
};

}  // namespace

std::string CommandLine::hidden(std::string message) const {
    std::vector<std::string_view> shown;
    for (const auto* held : {&key, &iv}) {
        if (*held) {
            shown.push_back((*held)->view());
        }
    }
    for (const SecretText& text : alsoHidden) {
        shown.push_back(text.view());
    }
    return hideSecrets(std::move(message), shown);
}

CommandLine readCommandLine(int argumentCount, char** arguments) {
    Reader reader(argumentCount, arguments);
    return reader.read();
}

void forgetSecretArguments(int argumentCount, char** arguments) noexcept {
    try {
        (void)readCommandLine(argumentCount, arguments);
    } catch (...) {
        // Refused or out of memory: the reading blanks what it found all the same.
    }
}

}  // namespace morvane::cli
