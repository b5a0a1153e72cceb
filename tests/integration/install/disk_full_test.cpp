// A full disk during unpacking: a small tmpfs mounted in a private mount namespace holds the
// old install; the new one does not fit. RLIMIT_FSIZE would give EFBIG, not a full disk.
#include "install_fixture.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/small_disk.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using install_test::listNames;
using install_test::snapshot;
using test_support::read_file;

namespace {

// Mounts a tmpfs of `size` at $MNT, copies the old install in, runs the line step there,
// and copies the result and the step's status out to $OUT before the namespace ends.
const char* const s_script = R"(set -e
mount -t tmpfs -o size="$SIZE" tmpfs "$MNT"
cp -a "$SRC/." "$MNT/"
status=0
"$DRIVER" line "$ZIP" "$MNT/vantorium-0.2.x" "$MNT/.temp" vantorium 0.2.5 || status=$?
echo "$status" > "$OUT/status"
df -k "$MNT" | tail -1 > "$OUT/df"
mkdir "$OUT/after"
cp -a "$MNT/." "$OUT/after/"
)";

TEST(DiskFull, NothingInstalledIsLostAndNoPartialFileRemains) {
    if (!test_support::privateMountsWork())
        GTEST_SKIP() << "unshare -m is not possible here (needs root or user namespaces)";
    install_test::LineScenario s;
    test_support::TempDir work("disk-full");
    fs::create_directory(work / "mnt");
    fs::create_directory(work / "out");
    test_support::ProcessOptions options;
    options.setEnv = {{"SIZE", "512k"},        {"MNT", work / "mnt"}, {"SRC", s.base()},
                      {"DRIVER", SWAP_DRIVER}, {"ZIP", s.zip()},      {"OUT", work / "out"}};
    const auto result = test_support::runProcess({"unshare", "-m", "sh", "-c", s_script}, options,
                                                 std::chrono::seconds(60));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(work / "out/status"), "1\n") << result.output;
    // The declared sizes do not fit: refused before any entry is written.
    EXPECT_NE(result.output.find("Error[ExtractZip]: free space check of <" +
                                 (work / "mnt/.temp/stage-vantorium-0.2.x") + "> failed."),
              std::string::npos)
        << result.output;
    const std::string after = work / "out/after";
    EXPECT_EQ(snapshot(after + "/vantorium-0.2.x"), s.oldTree());
    EXPECT_EQ(read_file(after + "/record.txt"), "0.2.4");
    EXPECT_TRUE(listNames(after + "/.temp").empty()) << "a staging folder or partial file left";
}

} // namespace
