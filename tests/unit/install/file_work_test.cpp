// The install steps' own names and file work: the staged folders named as the layout names
// them, listed paths removed inside their folder only, a failed removal one line.
#include "install/file_work.h"
#include "install/staging.h"
#include "layout/install_layout.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using test_support::TempDir;

namespace {

// The install steps that are given the downloads folder alone name the same folders.
TEST(StagingNames, TheInstallStepsNameTheLayoutsStagedFolders) {
    const InstallLayout layout("base");
    VersionNumber v;
    v.minor = 2;
    v.patch = 7;
    const fs::path line = layout.lineFolder("vantorium", v);
    EXPECT_EQ(install::lineStageFolder(layout.downloads(), line),
              layout.stagingFolder("vantorium", v));
    EXPECT_EQ(install::lineSetAsideFolder(layout.downloads(), line),
              layout.setAsideFolder("vantorium", v));
    EXPECT_EQ(install::launcherStageFolder(layout.downloads()), layout.launcherStagingFolder());
    EXPECT_EQ(install::keptLauncherFolder(layout.downloads()), layout.keptLauncherFolder());
}

TEST(RemoveListedPaths, DeletesInsideOnlyAndSaysWhatItSkipped) {
    TempDir dir;
    const fs::path base = fs::path(dir.path()) / "line";
    test_support::write_file((base / "old.txt").string(), "old");
    test_support::write_file((base / "dir/nested/f").string(), "f");
    test_support::write_file((base / "keep.txt").string(), "keep");
    test_support::write_file(dir / "victim.txt", "victim");

    testing::internal::CaptureStderr();
    removeListedPaths(base, {"old.txt", "dir", "../victim.txt", "nothing-here", "", "/tmp"},
                      "test");
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(fs::exists(base / "old.txt"));
    EXPECT_FALSE(fs::exists(base / "dir"));
    EXPECT_TRUE(fs::exists(base / "keep.txt"));
    EXPECT_TRUE(fs::exists(dir / "victim.txt"));
    EXPECT_TRUE(fs::exists("/tmp"));
    // One line per refused path; the missing one is silent.
    EXPECT_NE(errors.find("<../victim.txt>"), std::string::npos) << errors;
    EXPECT_NE(errors.find("<>"), std::string::npos) << errors;
    EXPECT_NE(errors.find("</tmp>"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("nothing-here"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
}

TEST(RemoveOrReport, FailureIsOneLineAndNoThrow) {
    TempDir dir;
    // Entries of /proc cannot be unlinked, not even by root.
    const fs::path undeletable = "/proc/self/status";
    testing::internal::CaptureStderr();
    removeOrReport(undeletable, "test");
    removeOrReport(fs::path(dir.path()) / "missing", "test");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(undeletable));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("Error[test]: remove </proc/self/status> failed", 0), 0u) << errors;
}

} // namespace
