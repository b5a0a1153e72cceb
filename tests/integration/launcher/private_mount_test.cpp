// The launcher where the disk is full or the live line folder cannot be moved, each made
// with a mount in a private mount namespace (unshare -m): a small tmpfs as the launcher
// folder (RLIMIT_FSIZE would give EFBIG, not a full disk), a line folder bound onto itself.
#include "staged_fixture.h"

#include "platform/file_in_use.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/small_disk.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <ostream>

namespace fs = boost::filesystem;
using test_support::read_file;

namespace launcher_test {
namespace {

// Bytes that the files below `folder` take, each rounded up to whole 4 KiB pages.
std::uintmax_t pagesOf(const std::string& folder) {
    std::uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (fs::is_regular_file(it->symlink_status()))
            bytes += (fs::file_size(it->path()) + 4095) / 4096 * 4096;
    }
    return bytes;
}

class PrivateMountTest : public StagedTest {
protected:
    // Runs `script` with sh in a mount namespace of its own, with $L the launcher folder,
    // $OUT a folder outside it and the given variables; its output on failure.
    test_support::ProcessResult runPrivately(const std::string& script,
                                             std::map<std::string, std::string> env) {
        fs::create_directories(m_root / "out");
        env["L"] = m_folder;
        env["OUT"] = m_root / "out";
        test_support::ProcessOptions options;
        options.setEnv = env;
        return test_support::runProcess({"unshare", "-m", "sh", "-c", script}, options,
                                        std::chrono::seconds(120));
    }
    std::string out(const std::string& name) const { return read_file(m_root / ("out/" + name)); }
};

// The old install is copied onto a tmpfs with room for the launcher, the zip and 65 MiB, so
// that the download keeps its 64 MiB margin: the release's 80 MiB file (a few KiB zipped)
// does not fit, and the unpacking keeps the same reserve.
const char* const s_fullDisk = R"(set -e
mount -t tmpfs -o size="$SIZE" tmpfs "$MNT"
cp -a "$L/." "$MNT/"
status=0
(cd "$MNT" && ./launcher > "$OUT/out" 2> "$OUT/err") || status=$?
echo "$status" > "$OUT/status"
mkdir "$OUT/after"
cp -a "$MNT/." "$OUT/after/"
)";

TEST_F(PrivateMountTest, AFullDiskKeepsTheInstalledLineAndLeavesNoPartialFile) {
    if (!test_support::privateMountsWork())
        GTEST_SKIP() << "unshare -m is not possible here (needs root or user namespaces)";
    const Tree before = installOldLine();
    test_support::ZipBuilder()
        .unixFile("tavrik", "#!/bin/sh\necho 0.2.1 >> ../starts.log\n", 0755)
        .file("data/zeros.bin", std::string(80 * 1024 * 1024, '\0'))
        .write(m_site + "/tavrik-0.2.1.zip");
    publishLine("tavrik-0.2.1.zip", 1);
    const std::uintmax_t zipPages =
        (fs::file_size(m_site + "/tavrik-0.2.1.zip") + 4095) / 4096 * 4096;
    const std::uintmax_t size = pagesOf(m_folder) + zipPages + 65 * 1024 * 1024;
    fs::create_directories(m_root / "mnt");

    const auto result =
        runPrivately(s_fullDisk, {{"SIZE", std::to_string(size)}, {"MNT", m_root / "mnt"}});

    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(out("status"), "255\n") << out("err");
    EXPECT_NE(out("err").find("Error: type=<3> data=<0.2.1>\n"), std::string::npos) << out("err");
    EXPECT_EQ(out("err").find("Error: type="), out("err").rfind("Error: type=")) << out("err");
    const std::string after = m_root / "out/after";
    EXPECT_EQ(snapshot(after + "/tavrik-0.2.x"), before);
    EXPECT_EQ(read_file(after + "/tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
    // No staging folder, no partial file: the unpacking stops at the disk's reserve, which
    // cuts off a download still arriving (nothing stays) or follows a whole one (the whole zip
    // stays).
    const Tree temp = snapshot(after + "/.temp");
    const Tree wholeZip{{"tavrik-0.2.1.zip", read_file(m_site + "/tavrik-0.2.1.zip")}};
    EXPECT_TRUE(temp.empty() || temp == wholeZip) << ::testing::PrintToString(temp).substr(0, 200);
    EXPECT_FALSE(fs::exists(after + "/starts.log"));
}

// An archive that unpacks into more than the disk can spare: 80 MiB of zeros (a few KiB
// zipped) where 100 MiB are free. The download is small and fits; the unpacking, which writes
// as the bytes arrive and before the archive's hash can be known, stops where the disk would
// keep less than its 64 MiB reserve, with the unpacking stage's error. The same whether the
// entry names the archive's size and hash or not.
struct ReserveCase {
    const char* name;
    bool digest; // the entry carries size and sha256
};

std::ostream& operator<<(std::ostream& out, const ReserveCase& c) {
    return out << c.name;
}

class DiskReserveTest : public PrivateMountTest,
                        public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(DiskReserveTest, UnpackingStopsAboveTheReserveWithTheUnpackingError) {
    if (!test_support::privateMountsWork())
        GTEST_SKIP() << "unshare -m is not possible here (needs root or user namespaces)";
    const Tree before = installOldLine();
    test_support::ZipBuilder()
        .unixFile("tavrik", "#!/bin/sh\necho 0.2.1 >> ../starts.log\n", 0755)
        .file("data/zeros.bin", std::string(80 * 1024 * 1024, '\0'))
        .write(m_site + "/tavrik-0.2.1.zip");
    const std::string attributes = GetParam().digest ? digestAttributes("tavrik-0.2.1.zip") : "";
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}, attributes}});
    const std::uintmax_t zipPages =
        (fs::file_size(m_site + "/tavrik-0.2.1.zip") + 4095) / 4096 * 4096;
    const std::uintmax_t size = pagesOf(m_folder) + zipPages + 100 * 1024 * 1024;
    fs::create_directories(m_root / "mnt");

    const auto result =
        runPrivately(s_fullDisk, {{"SIZE", std::to_string(size)}, {"MNT", m_root / "mnt"}});

    ASSERT_EQ(result.status, 0) << result.output;
    const std::string err = out("err");
    EXPECT_EQ(out("status"), "255\n") << err;
    EXPECT_NE(err.find("Error: type=<3> data=<0.2.1>\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Error: type="), err.rfind("Error: type=")) << err;
    EXPECT_NE(err.find("would fall below the reserve of 67108864 bytes"), std::string::npos) << err;
    const std::string after = m_root / "out/after";
    EXPECT_EQ(snapshot(after + "/tavrik-0.2.x"), before);
    EXPECT_EQ(read_file(after + "/tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_FALSE(fs::exists(after + "/.temp/stage-tavrik-0.2.x"));
    EXPECT_FALSE(fs::exists(after + "/starts.log"));
}

INSTANTIATE_TEST_SUITE_P(Entries, DiskReserveTest,
                         ::testing::Values(ReserveCase{"without_digest", false},
                                           ReserveCase{"with_size_and_sha256", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the line folder is a mount point, renaming it fails as a running program's folder
// does on Windows (EBUSY there, a sharing violation here): the launcher says the software
// runs and tries again every second; once the folder is free the same run swaps, applies the
// delete list and starts the new patch.
const char* const s_busyLine = R"(set -e
mount --bind "$L/tavrik-0.2.x" "$L/tavrik-0.2.x"
(cd "$L" && exec ./launcher > "$OUT/out" 2> "$OUT/err") &
launcher=$!
waited=0
until grep -q '^onSoftwareRunning: data=<0.2.1>$' "$OUT/out" 2>/dev/null; do
  kill -0 "$launcher" 2>/dev/null || { echo "the launcher ended without waiting" >&2; exit 1; }
  [ "$waited" -lt 600 ] || { echo "no wait reported within 60 s" >&2; kill "$launcher"; exit 1; }
  sleep 0.1; waited=$((waited + 1))
done
cp -a "$L/tavrik-0.2.x/." "$OUT/while-waiting/"
cp "$L/tavrik.version" "$OUT/while-waiting.version"
umount "$L/tavrik-0.2.x"
status=0
wait "$launcher" || status=$?
echo "$status" > "$OUT/status"
)";

TEST_F(PrivateMountTest, ALineFolderInUseIsSwappedOnceItIsFree) {
    if (!test_support::privateMountsWork())
        GTEST_SKIP() << "unshare -m is not possible here (needs root or user namespaces)";
    const Tree before = installOldLine();
    const Tree zip = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {"old-only.txt"}}});
    fs::create_directories(m_root / "out/while-waiting");

    const auto result = runPrivately(s_busyLine, {});

    ASSERT_EQ(result.status, 0) << result.output << out("err");
    EXPECT_EQ(out("status"), "255\n") << out("err");
    // While it waited, the old install stood whole and recorded.
    EXPECT_EQ(snapshot(m_root / "out/while-waiting"), before);
    EXPECT_EQ(out("while-waiting.version"), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_EQ(out("err").find("Error: type="), std::string::npos) << out("err");
    EXPECT_NE(out("err").find("is in use; the swap is tried again every second"), std::string::npos)
        << out("err");
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << out("err");
    Tree expected = installedOver(zip);
    expected.erase("old-only.txt");
    EXPECT_EQ(snapshot(line()), expected);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(starts(), "0.2.1\n");
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{});
}

// While the launcher program is a mount point, the copy cannot move the new one over it:
// the old launcher runs again, shows the launcher stage's error once and fetches nothing more.
const char* const s_busyLauncher = R"(set -e
mount --bind "$L/launcher" "$L/launcher"
(cd "$L" && ./launcher > "$OUT/out" 2> "$OUT/err") || true
)";

TEST_F(PrivateMountTest, ALauncherThatCannotBeReplacedEndsTheUpdateWithOneError) {
    if (!test_support::privateMountsWork())
        GTEST_SKIP() << "unshare -m is not possible here (needs root or user namespaces)";
    test_support::ZipBuilder()
        .unixFile("launcher", read_file(CONSOLE_LAUNCHER_0_2_3), 0755)
        .write(m_site + "/launcher-0.2.3.zip");
    publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishManifest("0.2.3", "launcher-0.2.3.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const auto result = runPrivately(s_busyLauncher, {});

    ASSERT_EQ(result.status, 0) << result.output;
    // The chain goes on in processes of the namespace after the script has ended.
    ASSERT_TRUE(test_support::eventually(
        [&] { return out("err").find("Error: type=") != std::string::npos; },
        std::chrono::seconds(60)))
        << out("err");
    ASSERT_TRUE(test_support::eventually(
        [&] { return probeFileForUpdate(inFolder("launcher")).state == FileUpdateProbe::Released; },
        std::chrono::seconds(60)));
    const std::string err = out("err");
    EXPECT_NE(err.find("Error: type=<1> data=<0.2.3>\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Error: type="), err.rfind("Error: type=")) << err;
    EXPECT_NE(err.find("swap of the launcher in <"), std::string::npos) << err;
    const std::vector<std::string> paths = requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/launcher-0.2.3.zip"), 1);
    EXPECT_EQ(read_file(inFolder("launcher")), read_file(CONSOLE_LAUNCHER_0_2_2));
    EXPECT_FALSE(fs::exists(line()));
}

} // namespace
} // namespace launcher_test
