// The help engine stand-in: finds the help file beside the loaded modules, looks the keyword up
// among its topics and records every request for the tests.
//
// A help file is plain text. A topic starts with a line "@topic <keyword>"; every line up to
// the next such line is the topic's text. Lines before the first topic are comments.
#include "standin/help.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "os/module.hpp"
#include "os/path_text.hpp"
#include "standin/host_records.hpp"
#include "standin/names.hpp"

namespace {

struct HelpEngine {
    std::vector<standin::HelpRequest> requests;
    std::optional<std::string> directory;
};

HelpEngine& engine() {
    static HelpEngine state;
    return state;
}

// The name without a path, as a 16-bit program might pass "C:\\VB\\MORVANE.HLP".
std::string baseName(const std::string& file) {
    const auto slash = file.find_last_of("\\/");
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The directories to search: the test's choice, or those of every loaded module.
std::vector<std::string> searchDirectories() {
    if (engine().directory) {
        return {*engine().directory};
    }
    std::vector<std::string> directories;
    for (const std::string& module : morvane::os::loadedModulePaths()) {
        const std::string directory =
            morvane::os::utf8Of(morvane::os::pathFromUtf8(module).parent_path());
        bool known = false;
        for (const std::string& seen : directories) {
            known = known || seen == directory;
        }
        if (!known && !directory.empty()) {
            directories.push_back(directory);
        }
    }
    return directories;
}

std::optional<std::string> findFileIn(const std::string& directory, const std::string& name) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(morvane::os::pathFromUtf8(directory), error)) {
        const std::string entryName = morvane::os::utf8Of(entry.path().filename());
        if (standin::sameIgnoringCase(entryName, name)) {
            return morvane::os::utf8Of(entry.path());
        }
    }
    return std::nullopt;
}

std::optional<std::string> readHelpFile(const std::string& file) {
    const std::string name = baseName(file);
    if (name.empty()) {
        return std::nullopt;
    }
    for (const std::string& directory : searchDirectories()) {
        if (const auto path = findFileIn(directory, name)) {
            std::ifstream input(morvane::os::pathFromUtf8(*path));
            std::ostringstream text;
            text << input.rdbuf();
            if (input) {
                return text.str();
            }
        }
    }
    return std::nullopt;
}

// The text of the topic whose keyword matches, in any case, as the help engine matches them.
std::optional<std::string> findTopic(const std::string& helpText, const std::string& keyword) {
    constexpr std::string_view TopicMark = "@topic ";
    std::istringstream lines(helpText);
    std::string line;
    std::optional<std::string> topic;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (line.compare(0, TopicMark.size(), TopicMark) == 0) {
            if (topic) {
                return topic;
            }
            if (standin::sameIgnoringCase(std::string_view(line).substr(TopicMark.size()),
                                          keyword)) {
                topic = std::string();
            }
        } else if (topic) {
            *topic += line;
            *topic += '\n';
        }
    }
    return topic;
}

}  // namespace

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/help_control.hpp"

namespace standin {

const std::vector<HelpRequest>& helpRequests() {
    return engine().requests;
}
void clearHelpRequests() {
    engine().requests.clear();
}
void setHelpDirectory(std::optional<std::string> directory) {
    engine().directory = std::move(directory);
}

}  // namespace standin
#endif

extern "C" BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, std::uintptr_t data) {
    standin::HelpRequest request{
        window, helpFile == nullptr ? "" : helpFile, command, "", false, false, ""};
    const std::optional<std::string> helpText =
        helpFile == nullptr ? std::nullopt : readHelpFile(helpFile);
    request.fileFound = helpText.has_value();
    if (command == HELP_KEY && data != 0) {
        request.keyword = reinterpret_cast<const char*>(data);
        if (helpText) {
            if (auto topic = findTopic(*helpText, request.keyword)) {
                request.topicFound = true;
                request.topic = std::move(*topic);
            }
        }
    }
    const bool answered = command == HELP_KEY ? request.topicFound : request.fileFound;
    engine().requests.push_back(std::move(request));
    return answered ? 1 : 0;
}
