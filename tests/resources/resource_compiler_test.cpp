// The build's resource compiler stops at anything it does not understand, naming the file and
// line, and never writes a source from a script it could not read whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the resource compiler as a separate process on small scripts and checks its exit status,
// its messages and the files it leaves. The fixture gives each test a directory of its own. A test
// puts script.rc and the picture dot.txt there with write, then calls compile, and afterwards
// looks at out.cpp and out.d in the same place. Inputs must be written before compile is called,
// and because the directory lasts for the whole test, a test that compiles repeatedly has to
// remove the old output itself.
class ResourceCompiler : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = fs::temp_directory_path() /
                    ("make_resources_test_" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an interrupted run could hold an old out.cpp, so it goes first;
        // removing one that does not exist is no error.
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    void write(const std::string& name, const std::string& text) {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the compiler opens it. Binary mode keeps the line ends exactly as given.
        std::ofstream(directory / name, std::ios::binary) << text;
    }

    // Runs the compiler on script.rc; the exit status and what it wrote to standard error.
    std::pair<int, std::string> compile() {
        // The quotes keep a path with blanks together as one argument. A pipe opened for reading
        // carries standard output only, so 2>&1 is what brings the error messages into it.
        const std::string command = std::string("\"") + MAKE_RESOURCES_PATH + "\" \"" +
                                    (directory / "script.rc").string() + "\" \"" +
                                    (directory / "out.cpp").string() + "\" \"" +
                                    (directory / "out.d").string() + "\" 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char chunk[256];
        // Reads to the end before pclose, so the compiler can finish writing. A line longer than
        // 255 characters arrives in pieces and is joined again here.
        while (pipe != nullptr && fgets(chunk, sizeof chunk, pipe) != nullptr) {
            output += chunk;
        }
        // pclose gives a wait status, not the bare exit code, so callers compare it with 0 and
        // nothing else. A pipe that never opened gives -1 and no output, and a refusal case then
        // still fails because its message is not found.
        const int status = pipe == nullptr ? -1 : pclose(pipe);
        return {status, output};
    }

    fs::path directory;
};

constexpr const char* GoodPicture =
    "size 2 2\nlegend K 0 black\nlegend W 15 white\npixels\nKW\nWK\n";

TEST_F(ResourceCompiler, WritesTheTableAndADepfileForAGoodScript) {
    write("dot.txt", GoodPicture);
    write("script.rc", "// two resources\n7 BITMAP \"dot.txt\"\nNAMED BITMAP \"dot.txt\"\n");
    const auto [status, output] = compile();
    ASSERT_EQ(status, 0) << output;
    std::ifstream source(directory / "out.cpp");
    const std::string text((std::istreambuf_iterator<char>(source)),
                           std::istreambuf_iterator<char>());
    // A numbered resource is written with its id and a null name, a named one with id 0 and its
    // name. The data arrays are numbered from 0 in script order, even though both resources use
    // the same picture.
    EXPECT_NE(text.find("{RT_BITMAP, 7, nullptr, Resource0"), std::string::npos) << text;
    EXPECT_NE(text.find("{RT_BITMAP, 0, \"NAMED\", Resource1"), std::string::npos) << text;
    std::ifstream depfile(directory / "out.d");
    const std::string dependencies((std::istreambuf_iterator<char>(depfile)),
                                   std::istreambuf_iterator<char>());
    // The build can rerun the compiler after a change to the picture only if the depfile lists it.
    EXPECT_NE(dependencies.find("dot.txt"), std::string::npos);
}

struct BadInput {
    const char* what;
    const char* script;
    const char* picture;  // dot.txt, or null for the good one
    const char* message;  // what standard error must hold
};

TEST_F(ResourceCompiler, RefusesWhatItDoesNotUnderstandWithFileAndLine) {
    // Lines count from 1 in the file that holds the mistake: in "short row" the size, legend,
    // pixels and KK lines come first, so the single K is at dot.txt:5. A picture that cannot be
    // read is reported at the script line that names it. Messages are matched as substrings, so an
    // entry may give just the beginning.
    const BadInput cases[] = {
        {"unknown type", "1 BITMAP \"dot.txt\"\n2 CURSOR \"dot.txt\"\n", nullptr,
         "script.rc:2: error: unknown resource type CURSOR"},
        {"unknown constant", "D DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_FANCY\nBEGIN\nEND\n",
         nullptr, "script.rc:2: error: unknown constant WS_FANCY"},
        {"open string", "\n\n1 BITMAP \"dot.txt\n", nullptr,
         "script.rc:3: error: string is not closed"},
        {"missing comma",
         "D DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP\nBEGIN\n"
         "CONTROL \"OK\", 1 \"BUTTON\", 0, 1, 1, 5, 5\nEND\n",
         nullptr, "script.rc:4: error: expected ','"},
        {"preprocessor", "#include \"windows.h\"\n", nullptr, "script.rc:1: error: preprocessor"},
        {"unknown escape", "1 VERSIONINFO\nBEGIN\nVALUE \"A\", \"\\q\"\nEND\n", nullptr,
         "script.rc:3: error: unknown escape"},
        {"defined twice", "1 BITMAP \"dot.txt\"\n1 BITMAP \"dot.txt\"\n", nullptr,
         "script.rc:2: error: resource defined twice"},
        {"no pixel map", "1 BITMAP \"missing.txt\"\n", nullptr, "script.rc:1: error: cannot read"},
        {"short row", "1 BITMAP \"dot.txt\"\n", "size 2 2\nlegend K 0 black\npixels\nKK\nK\n",
         "dot.txt:5: error: row has 1 pixels, not 2"},
        {"wrong colour name", "1 BITMAP \"dot.txt\"\n", "size 1 1\nlegend K 0 white\npixels\nK\n",
         "dot.txt:2: error: colour 0 is black, not 'white'"},
        {"character outside the legend", "1 BITMAP \"dot.txt\"\n",
         "size 2 1\nlegend K 0 black\npixels\nKx\n", "dot.txt:4: error: column 2"},
        {"transparent bitmap", "1 BITMAP \"dot.txt\"\n",
         "size 1 1\nlegend . transparent\npixels\n.\n",
         "dot.txt:2: error: only an icon has transparent pixels"},
        {"rows missing", "1 BITMAP \"dot.txt\"\n", "size 1 3\nlegend K 0 black\npixels\nK\n",
         "error: picture ends after 1 of 3 rows"},
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.what);
        // The cases share one directory, and the last check of the loop would mistake an out.cpp
        // from an earlier run for one written by this case.
        fs::remove(directory / "out.cpp");
        write("script.rc", bad.script);
        // Written anew for each case, so a bad picture does not carry over into the next one.
        write("dot.txt", bad.picture != nullptr ? bad.picture : GoodPicture);
        const auto [status, output] = compile();
        EXPECT_NE(status, 0);
        EXPECT_NE(output.find(bad.message), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(directory / "out.cpp"));
    }
}

}  // namespace
