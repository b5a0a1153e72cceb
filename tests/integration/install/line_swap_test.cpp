/*
 * Checks the swap of a staged install into its line folder, mainly by calling the install code
 * inside the test process. A swap test fills the stage with stageNew(), may alter what lies on
 * disk, and calls swapInLine(), which needs the .complete marker in the stage. The line folder is
 * then compared with a tree, and after a successful swap the temp folder is usually expected to be
 * empty.
 */
#include "install/line_swap.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"

#include "install_fixture.h"
#include "support/files.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using install_test::listNames;
using install_test::snapshot;
using test_support::read_file;
using test_support::write_file;

namespace {

bool stageNew(const install_test::LineScenario& s) {
    return install::unpackIntoStage(s.zip(), install::lineStageFolder(s.temp(), s.line()),
                                    "vantorium", "0.2.5", nullptr)
        .ok();
}

TEST(LineMarker, CarriesTheVersionAndTheDeleteListAndReadsAVersionAlone) {
    // The text is the version, then one path per line, with no line break at the end. The empty
    // path must survive the round trip as an empty line.
    const install::LineMarker marker{"0.2.5",
                                     {"old.dll", "data/obsolete folder", "", "配置/旧.txt"}};
    const std::string text = install::lineMarkerText(marker);
    EXPECT_EQ(text, "0.2.5\nold.dll\ndata/obsolete folder\n\n配置/旧.txt");
    const install::LineMarker read = install::readLineMarker(text);
    EXPECT_EQ(read.version, marker.version);
    EXPECT_EQ(read.deleteFiles, marker.deleteFiles);
    // A marker written before the list was kept, and a path that cannot be a line.
    EXPECT_EQ(install::readLineMarker("0.2.5").version, "0.2.5");
    EXPECT_TRUE(install::readLineMarker("0.2.5").deleteFiles.empty());
    // A path holding a line break would be read back as two, so the first one is left out whole
    // and "c" follows the version directly.
    EXPECT_EQ(install::lineMarkerText({"0.2.5", {"a\nb", "c"}}), "0.2.5\nc");
}

// Stands in for a scanner that holds the staged folder for the moment of its rename: at
// "carried" the folder is moved out of the way, at "refused" put back.
struct HeldStage {
    // Static because the hook is a plain function with no object behind it; the test sets the path
    // before it installs the hook.
    static inline std::string stage;
    static void onStep(const char* step) {
        const std::string name = step;
        // With the stage moved away, its rename to the line folder finds no source and fails. It
        // has to be back at "refused" so that the carried files can be taken out of it again.
        if (name == "carried")
            fs::rename(stage, stage + ".held");
        else if (name == "refused")
            fs::rename(stage + ".held", stage);
    }
};

struct RefusedCase {
    const char* name;
    bool firstInstall;
};

class RefusedStageRename : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStageRename, PutsTheOldFolderBackAtOnceAndKeepsTheStageForTheNextSwap) {
    install_test::LineScenario s;
    if (GetParam().firstInstall)
        fs::remove_all(s.line());
    ASSERT_TRUE(stageNew(s));
    const std::string stage = install::lineStageFolder(s.temp(), s.line()).string();
    // Taken before the swap, marker included, to show later that files carried into the stage,
    // such as saves/slot1.sav, have left it again.
    const install_test::Tree staged = snapshot(stage);
    const install_test::Tree live = GetParam().firstInstall ? install_test::Tree{} : s.oldTree();
    HeldStage::stage = stage;
    install::setSwapStepHook(&HeldStage::onStep);
    bool called = false;
    const install::SwapResult result =
        install::swapInLine(s.line(), s.temp(), [&](const std::string&) { called = true; });
    // The hook must go before the retry below, or "carried" would move the stage away again.
    install::setSwapStepHook(nullptr);

    EXPECT_EQ(result.outcome, install::SwapOutcome::Refused);
    EXPECT_FALSE(called);
    EXPECT_EQ(fs::exists(s.line()), !GetParam().firstInstall);
    if (!GetParam().firstInstall) {
        EXPECT_EQ(snapshot(s.line()), live);
    }
    EXPECT_EQ(snapshot(stage), staged) << "the carried files went back";
    EXPECT_EQ(listNames(s.temp()), std::vector<std::string>{fs::path(stage).filename().string()});

    ASSERT_TRUE(install::swapInLine(s.line(), s.temp(), nullptr));
    // newTree() holds the user files too, which a first install does not have, so only the update
    // is compared with it.
    if (!GetParam().firstInstall) {
        EXPECT_EQ(snapshot(s.line()), s.newTree());
    }
    EXPECT_TRUE(listNames(s.temp()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedStageRename,
                         testing::Values(RefusedCase{"Update", false},
                                         RefusedCase{"FirstInstall", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineSwap, TheNewInstallKeepsTheUserFilesAndIsRecordedBeforeTheMarkerGoes) {
    install_test::LineScenario s;
    const auto result = install_test::runDriver(s.lineStep());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(snapshot(s.line()), s.newTree());
    EXPECT_EQ(read_file(s.base() + "/record.txt"), "0.2.5");
    EXPECT_TRUE(listNames(s.temp()).empty());
}

TEST(LineSwap, TheSwappedCallbackSeesTheNewFolderWithItsMarker) {
    install_test::LineScenario s;
    ASSERT_TRUE(stageNew(s));
    std::string seen;
    bool markerThere = false;
    // The callback gets the marker's text, here the version alone as there is no delete list, and
    // runs while .complete still lies in the new folder; the marker is gone once swapInLine()
    // returns.
    ASSERT_TRUE(install::swapInLine(s.line(), s.temp(), [&](const std::string& text) {
        seen = text;
        markerThere = fs::exists(s.line() + "/.complete");
        EXPECT_EQ(read_file(s.line() + "/vantorium"), s.newTree()["vantorium"]);
    }));
    EXPECT_EQ(seen, "0.2.5");
    EXPECT_TRUE(markerThere);
    EXPECT_FALSE(fs::exists(s.line() + "/.complete"));
}

TEST(LineSwap, AFirstInstallNeedsNoOldFolder) {
    install_test::LineScenario s;
    fs::remove_all(s.line());
    ASSERT_TRUE(stageNew(s));
    ASSERT_TRUE(install::swapInLine(s.line(), s.temp(), nullptr));
    const install_test::Tree expected{{"vantorium", s.newTree()["vantorium"]},
                                      {"data/", ""},
                                      {"data/common.bin", s.newTree()["data/common.bin"]},
                                      {"readonly.bin", "new, writable"},
                                      {"new-only.txt", "from 0.2.5"}};
    EXPECT_EQ(snapshot(s.line()), expected);
    EXPECT_TRUE(listNames(s.temp()).empty());
}

TEST(LineSwap, AStaleSetAsideFolderBesideTheLiveOneIsNotCarriedOver) {
    install_test::LineScenario s;
    // A set-aside folder and a live line exist side by side here. The user files must come from
    // the live one, and stale.txt may end up neither in the line nor in the temp folder.
    write_file(install::lineSetAsideFolder(s.temp(), s.line()).string() + "/stale.txt", "0.2.3");
    ASSERT_TRUE(stageNew(s));
    ASSERT_TRUE(install::swapInLine(s.line(), s.temp(), nullptr));
    EXPECT_EQ(snapshot(s.line()), s.newTree());
    EXPECT_TRUE(listNames(s.temp()).empty());
}

TEST(LineSwap, WithoutAMarkerNothingIsTouched) {
    install_test::LineScenario s;
    ASSERT_TRUE(stageNew(s));
    // A stage without .complete does not count as whole, so the swap returns false and leaves the
    // line folder as it was.
    fs::remove(install::lineStageFolder(s.temp(), s.line()) / ".complete");
    EXPECT_FALSE(install::swapInLine(s.line(), s.temp(), nullptr));
    EXPECT_EQ(snapshot(s.line()), s.oldTree());
}

TEST(LineSwap, LinksInTheOldFolderAreNeverWrittenThrough) {
    install_test::LineScenario s;
    // The file lies outside the launcher folder, so a change to it would come from writing through
    // one of the links.
    const std::string outside = write_file(s.base() + "/../outside/file", "keep me");
    const std::string outsideFolder = fs::path(outside).parent_path().string();
    fs::create_symlink(outside, s.line() + "/new-only.txt"); // a name the zip writes
    fs::create_symlink(outside, s.line() + "/savelink");     // a name only the user has
    // The zip has a real folder of this name: following the old link would put its "linked/file"
    // over outside/file.
    fs::create_directory_symlink(outsideFolder, s.line() + "/linked");
    test_support::ZipBuilder()
        .unixFile("vantorium", "v", 0755)
        .file("new-only.txt", "new")
        .file("linked/file", "through a linked folder?")
        .write(s.zip());
    ASSERT_TRUE(stageNew(s));
    ASSERT_TRUE(install::swapInLine(s.line(), s.temp(), nullptr));
    EXPECT_EQ(read_file(outside), "keep me");
    EXPECT_EQ(listNames(outsideFolder), std::vector<std::string>{"file"});
    EXPECT_EQ(read_file(s.line() + "/new-only.txt"), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.line() + "/linked/file")));
    // The user's own link moves over as the link it is.
    EXPECT_EQ(fs::read_symlink(s.line() + "/savelink").string(), outside);
}

TEST(LineSwap, ANewFileNeverSharesAnInodeWithTheOldInstall) {
    install_test::LineScenario s;
    const std::string kept = s.base() + "/hardlink-to-old-common";
    // The second name shares the inode of the old common.bin, so rewriting that file in place
    // would change these 200 KiB as well; the swap must bring in a separate file.
    fs::create_hard_link(s.line() + "/data/common.bin", kept);
    ASSERT_TRUE(stageNew(s));
    ASSERT_TRUE(install::swapInLine(s.line(), s.temp(), nullptr));
    EXPECT_EQ(read_file(kept), s.oldTree()["data/common.bin"]);
    EXPECT_EQ(snapshot(s.line()), s.newTree());
}

} // namespace
