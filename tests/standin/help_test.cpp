// The help engine stand-in: the help file found by name in any case, beside the loaded modules
// or in a directory a test names, and its topics found by keyword.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "standin/help.hpp"
#include "standin/hooks/help_control.hpp"

namespace {

namespace fs = std::filesystem;

// Gives each test a help file of its own in a temporary directory and points the engine there.
// Requests are answered through WinHelp's result and also recorded, and the tests read the details
// from the record.
class HelpEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        directory = fs::temp_directory_path() / ("help_test_" + std::to_string(getpid()));
        fs::create_directories(directory);
        // The stream is a temporary, so the file is written out and closed by the end of this
        // statement. The second topic line ends in spaces and a carriage return, which must not
        // count as part of its keyword.
        std::ofstream(directory / "Topics.HLP") << "; a comment\n"
                                                   "@topic First Topic\n"
                                                   "The first.\n"
                                                   "@topic Second Topic  \r\n"
                                                   "The second,\n"
                                                   "over two lines.\n";
        standin::clearHelpRequests();
        standin::setHelpDirectory(directory.string());
    }
    void TearDown() override {
        // Back to the default search before the directory disappears.
        standin::setHelpDirectory(std::nullopt);
        fs::remove_all(directory);
    }

    static BOOL ask(LPCSTR file, const char* keyword) {
        // HELP_KEY takes the keyword's address in the integer data argument.
        return WinHelp(0x0123, file, HELP_KEY, reinterpret_cast<std::uintptr_t>(keyword));
    }

    fs::path directory;
};

TEST_F(HelpEngine, FindsATopicByKeywordInAnyCase) {
    EXPECT_EQ(ask("topics.hlp", "second topic"), 1);
    ASSERT_EQ(standin::helpRequests().size(), 1u);
    const standin::HelpRequest& request = standin::helpRequests().front();
    EXPECT_EQ(request.window, 0x0123);
    // The record keeps the name as it was asked for, not as it is spelled on disk.
    EXPECT_EQ(request.file, "topics.hlp");
    EXPECT_EQ(request.command, HELP_KEY);
    EXPECT_EQ(request.keyword, "second topic");
    EXPECT_TRUE(request.fileFound);
    EXPECT_TRUE(request.topicFound);
    EXPECT_EQ(request.topic, "The second,\nover two lines.\n");

    EXPECT_EQ(ask("C:\\VB\\TOPICS.HLP", "First Topic"), 1) << "a 16-bit path counts by its name";
    EXPECT_EQ(standin::helpRequests().back().topic, "The first.\n");
}

TEST_F(HelpEngine, RecordsWhatItCouldNotFind) {
    EXPECT_EQ(ask("topics.hlp", "Third Topic"), 0);
    EXPECT_TRUE(standin::helpRequests().back().fileFound);
    // Both failures return 0; the flags tell a missing topic from a missing file.
    EXPECT_FALSE(standin::helpRequests().back().topicFound);
    EXPECT_EQ(ask("missing.hlp", "First Topic"), 0);
    EXPECT_FALSE(standin::helpRequests().back().fileFound);
    EXPECT_EQ(standin::helpRequests().size(), 2u);
}

TEST_F(HelpEngine, RecordsTheQuitCommand) {
    EXPECT_EQ(WinHelp(0x0456, "TOPICS.HLP", HELP_QUIT, 0), 1);
    const standin::HelpRequest& request = standin::helpRequests().back();
    EXPECT_EQ(request.window, 0x0456);
    EXPECT_EQ(request.command, HELP_QUIT);
    EXPECT_EQ(request.keyword, "");
}

TEST_F(HelpEngine, LooksBesideTheLoadedModulesByDefault) {
    standin::setHelpDirectory(std::nullopt);
    // The build places the library's help file beside the stand-in's own shared library.
    EXPECT_EQ(ask("MORVANE.HLP", "Contents"), 1);
    // This file exists only in the temporary directory, so not finding it shows that the directory
    // set by SetUp is no longer searched.
    EXPECT_EQ(ask("topics.hlp", "First Topic"), 0);
}

}  // namespace
