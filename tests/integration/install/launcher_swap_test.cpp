// The launcher's own update: whole or not at all, under kill -9 at each step.
#include "install/launcher_swap.h"
#include "install/staging.h"

#include "install_fixture.h"
#include "support/files.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>

namespace fs = boost::filesystem;
using install_test::runDriver;
using install_test::snapshot;
using test_support::read_file;
using test_support::write_file;

namespace {

const std::string s_oldLauncher = "#!/bin/sh\necho launcher 0.2.2\n";
const std::string s_newLauncher = "#!/bin/sh\necho launcher 0.2.3\n";

// Sets up a launcher folder and the zip that updates it, with the tree before and after. A test
// runs swapStep() through the driver and compares launcherTree() with oldTree or newTree;
// runLauncher() also shows that the file can still be executed.
class LauncherSwap : public ::testing::Test {
protected:
    LauncherSwap() : dir("launcher-swap") {
        write_file(base() + "/launcher", s_oldLauncher);
        fs::permissions(base() + "/launcher", fs::owner_all);
        write_file(base() + "/resources/fonts/msyh.ttf", test_support::patternBytes(4096, 1));
        write_file(base() + "/curl-ca-bundle.crt", "vendor CA");
        oldTree = snapshot(base());
        test_support::ZipBuilder()
            .unixFile("launcher", s_newLauncher, 0755)
            .file("resources/fonts/msyh.ttf", test_support::patternBytes(300 * 1024, 2),
                  install_test::storedEntry())
            .file("resources/textures/logo.png", "png")
            .write(zip());
        // The zip's entries are laid over the old tree, so curl-ca-bundle.crt, which the zip does
        // not hold, must survive the update.
        newTree = oldTree;
        newTree["launcher"] = s_newLauncher;
        newTree["resources/fonts/msyh.ttf"] = test_support::patternBytes(300 * 1024, 2);
        newTree["resources/textures/"] = "";
        newTree["resources/textures/logo.png"] = "png";
    }
    std::string base() const { return dir / "launcher dir"; }
    std::string temp() const { return dir / "launcher dir/.temp"; }
    std::string zip() const { return dir / "launcher.zip"; }
    std::vector<std::string> swapStep() const {
        return {"launcher", zip(), base(), temp(), "launcher", "0.2.3"};
    }
    // The launcher folder without the temporary folder.
    install_test::Tree launcherTree() const {
        install_test::Tree tree = snapshot(base());
        // rfind with position 0 tests the start of the name: ".temp/" matches at 0 and goes, while
        // "launcher" gives npos and stays. erase() returns the next entry, so the loop does not
        // step on from a removed one.
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind(".temp", 0) == 0 ? tree.erase(it) : std::next(it);
        return tree;
    }
    std::string runLauncher() const {
        return test_support::runProcess({base() + "/launcher"}).output;
    }

    test_support::TempDir dir;
    install_test::Tree oldTree;
    install_test::Tree newTree;
};

TEST_F(LauncherSwap, EveryFileIsReplacedAndTheOldExecutableIsKeptAside) {
    const auto result = runDriver(swapStep());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(launcherTree(), newTree);
    EXPECT_EQ(runLauncher(), "launcher 0.2.3\n");
    // The old executable outlives the swap in the temp folder; the separate remove-kept step below
    // deletes it and leaves that folder empty.
    const std::string kept = install::keptLauncherFolder(temp()).string() + "/launcher";
    EXPECT_EQ(read_file(kept), s_oldLauncher);
    EXPECT_FALSE(fs::exists(install::launcherStageFolder(temp())));

    const auto removed = runDriver({"remove-kept", temp()});
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_TRUE(install_test::listNames(temp()).empty());
}

TEST_F(LauncherSwap, AnArchiveWithoutTheLauncherChangesNothing) {
    // This zip replaces the fixture's one and has a font but no launcher, so the step must fail
    // with the font unchanged and no stage left.
    test_support::ZipBuilder().file("resources/fonts/msyh.ttf", "new font").write(zip());
    const auto result = runDriver(swapStep());
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(launcherTree(), oldTree);
    EXPECT_TRUE(install_test::listNames(temp()).empty());
}

TEST_F(LauncherSwap, TheRunningExecutableIsNeverRemoved) {
    const fs::path kept = install::keptLauncherFolder(temp()) / "launcher";
    fs::create_directories(kept.parent_path());
    // A copy of the driver takes the place of the kept launcher and is started from there, so
    // remove-kept is asked to delete the very program that runs it.
    fs::copy_file(SWAP_DRIVER, kept);
    const auto result = test_support::runProcess({kept.string(), "remove-kept", temp()});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("not removed"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(kept));
}

// LauncherSwap already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LauncherInterruption : public LauncherSwap,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(LauncherInterruption, TheLauncherIsOldOrNewWholeAndRuns) {
    const std::string stopAt = GetParam();
    const auto killed = runDriver(swapStep(), stopAt);
    ASSERT_EQ(killed.status, -SIGKILL) << killed.output;
    const auto recovered = runDriver({"recover", base(), temp(), "launcher"});
    ASSERT_EQ(recovered.status, 0) << recovered.output;
    // A kill while unpacking must end in the old launcher, one at a later step in the new:
    // "unpacked:100000" starts with the prefix, so expectNew is false; "staged" does not, so it is
    // true.
    const bool expectNew = stopAt.rfind("unpacked:", 0) != 0;
    EXPECT_EQ(launcherTree(), expectNew ? newTree : oldTree);
    EXPECT_EQ(runLauncher(), expectNew ? "launcher 0.2.3\n" : "launcher 0.2.2\n");
    // Only the stage has to be gone, since the kept executable may still lie in the temp folder.
    EXPECT_FALSE(fs::exists(install::launcherStageFolder(temp())));
}

INSTANTIATE_TEST_SUITE_P(Steps, LauncherInterruption,
                         ::testing::Values("unpacked:1", "unpacked:100000", "staged", "kept-aside",
                                           "replaced#1", "replaced#2", "replaced#3",
                                           "stage-removed"),
                         [](const auto& info) {
                             // GoogleTest wants only letters, digits and underscores here:
                             // "replaced#1" becomes "replaced_1".
                             std::string name = info.param;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace
