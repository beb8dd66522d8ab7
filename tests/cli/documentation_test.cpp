// The manual page, the README and the bash completion against the tool's own help and the
// library's status table: every command and option that a --help shows has its entry in the
// page and is offered by the completion, the README's option table lists the cipher commands'
// options, its demo transcript is what the demo prints, its Windows section names the tool
// suites the Windows build skips, both documents list exactly the library's status codes with
// their meanings, the page renders without warnings, and the completion loads in bash and
// offers the mode, width and padding names and file names where they belong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "morvane/status.h"
#include "tool_runner.hpp"

namespace morvane::test_support {
namespace {

const std::filesystem::path ManualPage =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "cli/morvane.1";
const std::filesystem::path Completion =
    std::filesystem::path(MORVANE_SOURCE_DIR) / "cli/completion/morvane.bash";
const std::filesystem::path Readme = std::filesystem::path(MORVANE_SOURCE_DIR) / "README.md";

// The commands, as the tool's help lists them; "" is the tool itself.
std::vector<std::string> commandsInHelp() {
    const RunResult help = runProgram(MORVANE_TOOL_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    std::vector<std::string> commands;
    std::istringstream lines(help.outputText());
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with(":") && line.find(' ') == std::string::npos) {
            inList = line == "Subcommands:" || line == "Commands:";
            continue;
        }
        static const std::regex Entry("^  ([a-z][a-z-]*)( .*)?$");
        std::smatch match;
        if (inList && std::regex_match(line, match, Entry)) {
            commands.push_back(match[1]);
        }
    }
    return commands;
}

// The option names a command's help shows at the start of its lines: "-m,--mode TEXT" gives
// -m and --mode.
std::set<std::string> optionsInHelp(const std::string& command) {
    std::vector<std::string> arguments;
    if (!command.empty()) {
        arguments.push_back(command);
    }
    arguments.push_back("--help");
    const RunResult help = runProgram(MORVANE_TOOL_PATH, arguments);
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    std::set<std::string> options;
    std::istringstream lines(help.outputText());
    static const std::regex Entry("^  (-[^ ]+)");
    static const std::regex Name("-{1,2}[A-Za-z0-9][A-Za-z0-9-]*");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, Entry)) {
            continue;
        }
        const std::string names = match[1];
        for (auto name = std::sregex_iterator(names.begin(), names.end(), Name);
             name != std::sregex_iterator(); ++name) {
            options.insert(name->str());
        }
    }
    EXPECT_FALSE(options.empty()) << "no options found in the help of '" << command << "'";
    return options;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path);
    EXPECT_TRUE(stream) << "cannot read " << path;
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The words of the page's entries: the tag lines that follow each .TP, with roff's escapes
// for hyphens and fonts taken out.
std::set<std::string> manualEntryWords() {
    std::istringstream lines(readText(ManualPage));
    std::set<std::string> words;
    bool tag = false;
    static const std::regex Font(R"(\\f[BIRP])");
    static const std::regex Word("-{0,2}[A-Za-z0-9][A-Za-z0-9-]*");
    for (std::string line; std::getline(lines, line);) {
        if (tag) {
            std::string plain = std::regex_replace(line, Font, "");
            plain = std::regex_replace(plain, std::regex(R"(\\-)"), "-");
            for (auto word = std::sregex_iterator(plain.begin(), plain.end(), Word);
                 word != std::sregex_iterator(); ++word) {
                words.insert(word->str());
            }
        }
        tag = line.starts_with(".TP");
    }
    return words;
}

TEST(ManualPage, HasAnEntryForEveryCommandAndOptionInTheHelp) {
    const std::set<std::string> entries = manualEntryWords();
    std::vector<std::string> commands = commandsInHelp();
    EXPECT_GE(commands.size(), 6u);
    for (const std::string& command : commands) {
        EXPECT_TRUE(entries.contains(command)) << "the page has no entry for " << command;
    }
    commands.insert(commands.begin(), "");
    std::set<std::string> everyOption;
    for (const std::string& command : commands) {
        for (const std::string& option : optionsInHelp(command)) {
            EXPECT_TRUE(entries.contains(option))
                << "the page has no entry for " << option << " of '" << command << "'";
            everyOption.insert(option);
        }
    }
    // And no entry for an option the tool no longer has.
    for (const std::string& word : entries) {
        if (word.starts_with("-")) {
            EXPECT_TRUE(everyOption.contains(word))
                << "the page has an entry for " << word << ", which no --help shows";
        }
    }
}

TEST(ManualPage, HasTheSectionsAUserLooksFor) {
    const std::string page = readText(ManualPage);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "THE END OF THE DATA",
          "TEXT ARMOUR", "OUTPUT FILES", "EXIT STATUS", "STATUS CODES", "EXAMPLES"}) {
        EXPECT_NE(page.find(std::string(".SH ") + section + "\n"), std::string::npos) << section;
    }
    for (const char* name : {"ERR_BAD_MODE", "ERR_SOURCE_TOO_SHORT", "pkcs7", "stream", "none"}) {
        EXPECT_NE(page.find(name), std::string::npos) << name;
    }
}

TEST(ManualPage, RendersWithoutWarnings) {
    // groff with every warning, as man runs it.
    const RunResult render = runProgram("groff", {"-man", "-ww", "-z", ManualPage.string()});
    if (render.exitCode == 127) {
        GTEST_SKIP() << "no groff on this machine";
    }
    EXPECT_EQ(render.exitCode, 0);
    EXPECT_EQ(render.errors, "");
    RunOptions pager;
    pager.environment = {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80"};
    const RunResult man = runProgram("man", {"-l", ManualPage.string()}, pager);
    if (man.exitCode == 127) {
        GTEST_SKIP() << "no man on this machine";
    }
    EXPECT_EQ(man.exitCode, 0) << man.errors;
    EXPECT_NE(man.outputText().find("morvane"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Status codes and the README's option table

// A status code's name and meaning, as a document gives them.
using StatusList = std::map<int, std::pair<std::string, std::string>>;

// The library's own table: every code it names, from OK up to the last.
StatusList statusCodesOfTheLibrary() {
    StatusList codes{{MV_OK, {mv_status_name(MV_OK), mv_status_meaning(MV_OK)}}};
    for (int code = ERR_BAD_MODE; std::string(mv_status_name(code)) != "UNKNOWN_STATUS"; ++code) {
        codes[code] = {mv_status_name(code), mv_status_meaning(code)};
    }
    return codes;
}

// The page's entries ".B 109 ERR_KEY_NOT_HEX" with the sentence below each, read back into
// the table's words: "Key text holds ... digit." is "key text holds ... digit".
StatusList statusCodesOfTheManualPage() {
    std::istringstream lines(readText(ManualPage));
    static const std::regex Entry(R"(^\.B (\d+) ((ERR_|OK)\w*)$)");
    StatusList codes;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, Entry)) {
            continue;
        }
        std::string meaning;
        std::getline(lines, meaning);
        meaning = std::regex_replace(meaning, std::regex(R"(\\-)"), "-");
        if (!meaning.empty()) {
            meaning.front() =
                static_cast<char>(std::tolower(static_cast<unsigned char>(meaning.front())));
        }
        if (meaning.ends_with(".")) {
            meaning.pop_back();
        }
        codes[std::stoi(match[1])] = {match[2], meaning};
    }
    return codes;
}

// The README's rows "| 109 | `ERR_KEY_NOT_HEX` | key text holds ... |".
StatusList statusCodesOfTheReadme() {
    std::istringstream lines(readText(Readme));
    static const std::regex Row(R"(^\| (\d+) \| `((ERR_|OK)\w*)` \| (.*) \|$)");
    StatusList codes;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, Row)) {
            codes[std::stoi(match[1])] = {match[2], match[4]};
        }
    }
    return codes;
}

void expectSameStatusCodes(const StatusList& documented, const std::string& document) {
    SCOPED_TRACE(document);
    for (const auto& [code, entry] : statusCodesOfTheLibrary()) {
        const auto found = documented.find(code);
        if (found == documented.end()) {
            ADD_FAILURE() << "no entry for " << code << " " << entry.first;
            continue;
        }
        EXPECT_EQ(found->second, entry) << "the entry for " << code;
    }
    for (const auto& [code, entry] : documented) {
        EXPECT_TRUE(statusCodesOfTheLibrary().contains(code))
            << code << " " << entry.first << " is no status code of the library";
    }
}

TEST(StatusCodes, TheManualPageAndTheReadmeListThoseOfTheLibrary) {
    EXPECT_TRUE(statusCodesOfTheLibrary().contains(ERR_NO_ENTROPY));
    expectSameStatusCodes(statusCodesOfTheManualPage(), "cli/morvane.1");
    expectSameStatusCodes(statusCodesOfTheReadme(), "README.md");
}

// The option names in the first column of the README's table "| Option | Meaning |".
std::set<std::string> optionsInTheReadmeTable() {
    std::istringstream lines(readText(Readme));
    static const std::regex Name("-{1,2}[A-Za-z0-9][A-Za-z0-9-]*");
    std::set<std::string> options;
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "| Option | Meaning |") {
            inTable = true;
            continue;
        }
        if (!inTable || line.starts_with("|---")) {
            continue;
        }
        if (!line.starts_with("|")) {
            break;
        }
        const std::string names = line.substr(1, line.find(" | ", 1));
        for (auto name = std::sregex_iterator(names.begin(), names.end(), Name);
             name != std::sregex_iterator(); ++name) {
            options.insert(name->str());
        }
    }
    return options;
}

TEST(Readme, TheOptionTableListsTheCipherCommandsOptions) {
    std::set<std::string> expected = optionsInHelp("encrypt");
    EXPECT_EQ(optionsInHelp("decrypt"), expected);
    // The help's own option is not a cipher option.
    expected.erase("-h");
    expected.erase("--help");
    EXPECT_EQ(optionsInTheReadmeTable(), expected);
}

// The block of the README that follows the line `start`, up to the fence that closes it.
std::string readmeBlockAfter(const std::string& start) {
    const std::string readme = readText(Readme);
    const std::size_t from = readme.find("\n" + start + "\n");
    if (from == std::string::npos) {
        ADD_FAILURE() << "the README has no line '" << start << "'";
        return {};
    }
    const std::size_t begin = from + start.size() + 2;
    return readme.substr(begin, readme.find("\n```", begin) + 1 - begin);
}

TEST(Readme, TheDemoTranscriptIsWhatTheDemoPrints) {
    const RunResult demo = runProgram(MORVANE_TOOL_PATH, {"demo"});
    ASSERT_EQ(demo.exitCode, 0) << demo.errors;
    EXPECT_EQ(readmeBlockAfter("$ build/default/cli/morvane demo"), demo.outputText());
}

// The words of `text` that match `pattern`, in order.
std::vector<std::string> matchesIn(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
         match != std::sregex_iterator(); ++match) {
        found.push_back(match->str(1));
    }
    return found;
}

TEST(Readme, TheWindowsSectionNamesTheToolSuitesWindowsSkips) {
    // The suites the Windows build replaces by skipped ones, from their CMake list.
    const std::string cmake =
        readText(std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/cli/CMakeLists.txt");
    const std::size_t list = cmake.find("foreach(posix_suite ");
    ASSERT_NE(list, std::string::npos);
    std::vector<std::string> skipped = matchesIn(cmake.substr(list, cmake.find(')', list) - list),
                                                 std::regex(R"(\b(cli_\w+_test)\b)"));
    ASSERT_FALSE(skipped.empty());

    // The README's text with its line breaks and indentation as single spaces.
    const std::string readme = std::regex_replace(readText(Readme), std::regex(R"(\s+)"), " ");
    const std::size_t from = readme.find("Left out, and reported by ctest as skipped");
    ASSERT_NE(from, std::string::npos);
    const std::string paragraph = readme.substr(from, readme.find("In their place", from) - from);
    // The list up to the suites that are not built at all.
    const std::string named = paragraph.substr(0, paragraph.find("not built"));
    std::vector<std::string> inReadme =
        matchesIn(named.substr(0, named.rfind('.')), std::regex("`(cli_\\w+_test)`"));
    std::sort(skipped.begin(), skipped.end());
    std::sort(inReadme.begin(), inReadme.end());
    EXPECT_EQ(inReadme, skipped);
    static const char* const Numbers[] = {"no",  "one",   "two",   "three", "four", "five",
                                          "six", "seven", "eight", "nine",  "ten"};
    ASSERT_LT(skipped.size(), std::size(Numbers));
    EXPECT_NE(paragraph.find(std::string("the ") + Numbers[skipped.size()] + " tool suites"),
              std::string::npos)
        << "the README does not say that " << skipped.size() << " tool suites are skipped";
}

// ---------------------------------------------------------------------------------------------
// Completion

// bash-completion's own functions, which the completion uses for file names when present.
const std::filesystem::path BashCompletion = "/usr/share/bash-completion/bash_completion";

// What the completion offers for the words typed so far, the last being the one completed;
// `preload` is sourced first.
std::set<std::string> offered(const std::vector<std::string>& typed,
                              const std::filesystem::path& folder = ".",
                              const std::filesystem::path& preload = {}) {
    std::string words = "morvane";
    for (const std::string& word : typed) {
        words += " '" + word + "'";
    }
    const std::string script =
        (preload.empty() ? std::string() : "source '" + preload.string() + "' || exit 2\n") +
        "source '" + Completion.string() +
        "' || exit 3\n"
        "complete -p morvane >/dev/null || exit 4\n"
        "COMP_WORDS=(" +
        words + ")\nCOMP_CWORD=" + std::to_string(typed.size()) +
        "\n_morvane\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    RunOptions options;
    options.workingFolder = folder;
    const RunResult result = runProgram("bash", {"--norc", "--noprofile", "-c", script}, options);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    std::set<std::string> offers;
    std::istringstream lines(result.outputText());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            offers.insert(line);
        }
    }
    return offers;
}

TEST(Completion, OffersEveryCommandAndEveryOptionOfTheHelp) {
    const std::set<std::string> top = offered({""});
    for (const std::string& command : commandsInHelp()) {
        EXPECT_TRUE(top.contains(command)) << command;
        if (command == "help") {
            continue;  // it shows the tool's own help, and takes a command name, not options
        }
        const std::set<std::string> options = offered({command, "-"});
        for (const std::string& option : optionsInHelp(command)) {
            EXPECT_TRUE(options.contains(option)) << option << " of " << command;
        }
    }
    for (const std::string& option : optionsInHelp("")) {
        EXPECT_TRUE(offered({"-"}).contains(option)) << option;
    }
}

struct CompletionCase {
    std::vector<std::string> typed;
    std::set<std::string> expected;  // exactly these
};

TEST(Completion, OffersTheValuesEachOptionTakes) {
    const ScratchFolder folder;
    writeFile(folder / "my.key", textBytes("0123456789abcdef\n"));
    writeFile(folder / "notes.txt", textBytes("notes\n"));
    const std::set<std::string> modes{"ecb", "cbc", "cfb", "ofb"};
    const std::vector<CompletionCase> cases{
        {{"en"}, {"encrypt"}},
        {{"encrypt", "-m", ""}, modes},
        {{"decrypt", "--mode", ""}, modes},
        {{"encrypt", "--mode", "=", "c"}, {"cbc", "cfb"}},
        {{"encrypt", "-b", "1"}, {"16"}},
        {{"decrypt", "-m", "ofb", "--padding", ""}, {"pkcs7", "stream", "none"}},
        {{"encrypt", "--key-file", "my"}, {"my.key"}},
        {{"decrypt", "-i", "no"}, {"notes.txt"}},
        {{"decrypt", "-a", "--out", "no"}, {"notes.txt"}},
        {{"weak-key", "--key-file", "my"}, {"my.key"}},
        {{"encrypt", "-k", ""}, {}},
        {{"encrypt", "--buffer-size", ""}, {}},
        {{"encrypt", "--pa"}, {"--padding", "--parity-check"}},
        {{"help", "set"}, {"set-parity"}},
    };
    for (const auto& row : cases) {
        std::string shown;
        for (const auto& word : row.typed) {
            shown += " [" + word + "]";
        }
        SCOPED_TRACE("morvane" + shown);
        EXPECT_EQ(offered(row.typed, folder.path()), row.expected);
    }
}

TEST(Completion, CompletesFileNamesBesideBashCompletion) {
    if (!std::filesystem::exists(BashCompletion)) {
        GTEST_SKIP() << "bash-completion is not installed";
    }
    const ScratchFolder folder;
    writeFile(folder / "my.key", textBytes("0123456789abcdef\n"));
    writeFile(folder / "my.iv", textBytes("0123456789abcdef\n"));
    EXPECT_EQ(offered({"encrypt", "--key-file", "my.k"}, folder.path(), BashCompletion),
              std::set<std::string>{"my.key"});
    EXPECT_EQ(offered({"decrypt", "--mode", ""}, folder.path(), BashCompletion),
              (std::set<std::string>{"ecb", "cbc", "cfb", "ofb"}));
}

}  // namespace
}  // namespace morvane::test_support
