// Paths past 260 characters (MAX_PATH on Windows). A launcher folder of 230 characters: the
// launcher and the line's program can still be started under Wine (Wine 8 starts no program
// past MAX_PATH by any name, where Windows takes its 8.3 short name), while the staging
// folder and files of the line lie past it; the software is installed, updated by a swap and
// started each time. And a program deeper still starts in its own folder.
#include "workflow_fixture.h"

#include "platform/process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <string>

namespace fs = boost::filesystem;
using test_support::read_file;

namespace launcher_test {
namespace {

constexpr std::size_t s_folderLength = 230;

// A folder below `root` whose absolute path is `length` characters, in parts of at most 80.
fs::path folderOfLength(const fs::path& root, std::size_t length) {
    fs::path folder = fs::path(root).make_preferred();
    for (char c = 'a'; folder.string().size() + 1 < length; ++c) {
        const std::size_t rest = length - folder.string().size() - 1;
        folder /= std::string(rest > 80 ? 80 : rest, c);
    }
    return folder;
}

// A file of the release deep enough to lie past MAX_PATH in the line folder.
const std::string s_deepFile = "data/saves/slot one/settings of the first slot.txt";

class LongPathTest : public WorkflowTest {
protected:
    // The stub software with "data/payload.txt" and s_deepFile holding `text`.
    void publishRelease(const std::string& zipName, const std::string& text) {
        test_support::ZipBuilder()
            .unixFile(exe("tavrik"), stubProgram(), 0755)
            .file("data/payload.txt", text)
            .file(s_deepFile, text)
            .write(m_site + "/" + zipName);
    }

    // The launcher and its CA file moved into the long folder.
    LongPathTest() {
        const fs::path folder = folderOfLength(m_root.path(), s_folderLength);
        fs::create_directories(folder);
        for (const std::string& name : {exe("launcher"), std::string("curl-ca-bundle.crt")})
            fs::copy_file(inFolder(name), folder / name);
        m_folder = folder.string();
    }
};

TEST_F(LongPathTest, InstallsSwapsAndStartsTheSoftware) {
    ASSERT_EQ(m_folder.size(), s_folderLength);
    ASSERT_GT(inFolder(".temp/stage-tavrik-0.2.x/data/payload.txt").size(), 260u);
    ASSERT_GT(inFolder("tavrik-0.2.x/" + s_deepFile).size(), 260u);
    publishRelease("tavrik-0.2.1.zip", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult installed = runLauncher();

    ASSERT_EQ(installed.status, 255) << installed.err;
    EXPECT_EQ(installed.err.find("Error: type="), std::string::npos) << installed.err;
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << installed.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/" + s_deepFile)), "release 0.2.1");
    fs::remove(inFolder("tavrik-0.2.x/started"));

    publishRelease("tavrik-0.2.2.zip", "release 0.2.2");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 2, "tavrik-0.2.2.zip", {}}});

    const RunResult swapped = runLauncher();

    ASSERT_EQ(swapped.status, 255) << swapped.err;
    EXPECT_EQ(swapped.err.find("Error: type="), std::string::npos) << swapped.err;
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << swapped.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.2");
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/" + s_deepFile)), "release 0.2.2");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 2}}));
}

TEST_F(LongPathTest, AProgramPastMaxPathStartsInItsFolder) {
    const fs::path folder = folderOfLength(m_root / "deep", 300);
    fs::create_directories(folder);
    const fs::path program = folder / exe("tavrik");
    fs::copy_file(STUB_PROGRAM, program);
    ASSERT_GT(program.string().size(), 300u);

    ASSERT_TRUE(startProcess(program, {}, folder));

    const fs::path started = folder / "started";
    const std::optional<std::string> read =
        test_support::readPutInPlace(started.string(), std::chrono::seconds(60));
    ASSERT_TRUE(read);
    const std::string& text = *read;
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(fs::equivalent(text.substr(0, text.size() - 1), folder)) << text;
}

} // namespace
} // namespace launcher_test
