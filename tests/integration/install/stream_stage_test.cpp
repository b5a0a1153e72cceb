// StreamStage fed as a download feeds it (startAttempt, written in pieces, halted), with its
// unpacking thread: what it stages, what a start over discards, what it refuses.
#include "install/stream_stage.h"

#include "install/staging.h"

#include "install_fixture.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace fs = boost::filesystem;
using install_test::snapshot;
using test_support::read_file;
using test_support::write_file;
using test_support::ZipBuilder;

namespace {

// Builds a real zip in a temporary folder, reads it back and hands its bytes to a StreamStage from
// the test's thread, then checks the staging folder. The calls on one stream go in order:
// startAttempt(), written() for the pieces, then complete() or abandon() for the outcome. Entries
// reach the disk on another thread, so a check in the middle of a body polls with eventually().
// Checks after startAttempt(), complete() or abandon() look at once, and so require that these
// calls have finished their work when they return.
class StreamStageTest : public ::testing::Test {
protected:
    fs::path stage() const { return dir / ".temp/stage-vantorium-0.2.x"; }
    std::string zip() const { return dir / "release.zip"; }
    // The archive's bytes from `from` to `to` fed in pieces of 1000, as blocks arrive.
    static void feed(install::StreamStage& stream, const std::string& bytes, std::size_t from,
                     std::size_t to) {
        // A range of 2500 bytes goes out as 1000, 1000 and 500, and an empty range sends nothing.
        // halted() is not asked between pieces, so written() may also be called after a halt.
        for (std::size_t at = from; at < to; at += 1000)
            stream.written(bytes.data() + at, std::min<std::size_t>(1000, to - at));
    }
    install::StreamStage make() const { return install::StreamStage(stage(), zip(), 0); }
    test_support::TempDir dir;
};

// Paths are relative to the staging folder; a folder ends in a slash and has no content. The
// marker .complete holds the version given to complete().
const install_test::Tree s_staged{{".complete", "0.2.5"},
                                  {"vantorium", "program"},
                                  {"data/", ""},
                                  {"data/a.txt", "a"},
                                  {"data/big.bin", test_support::patternBytes(300000, 5)}};

// Takes big.bin from s_staged, so that the archive and the expected tree cannot drift apart. It is
// added last, which the case with the altered central directory relies on.
void writeRelease(const std::string& path) {
    ZipBuilder()
        .unixFile("vantorium", "program", 0755)
        .file("data/a.txt", "a")
        .file("data/big.bin", s_staged.at("data/big.bin"), install_test::storedEntry())
        .write(path);
}

// A start over (the download's file truncated) discards what was unpacked, and a left-over
// staging of an earlier run too; the whole body then stages the release with its marker.
TEST_F(StreamStageTest, AStartOverDiscardsWhatWasUnpackedAndTheWholeBodyIsStaged) {
    writeRelease(zip());
    const std::string bytes = read_file(zip());
    write_file(stage().string() + "/left-over", "from an unfinished staging");
    install::StreamStage stream = make();

    stream.startAttempt();
    EXPECT_FALSE(fs::exists(stage() / "left-over"));
    // The zip's end record lies in the 1000 bytes held back, so big.bin can appear only if entries
    // are unpacked as they arrive, before the archive is whole.
    feed(stream, bytes, 0, bytes.size() - 1000);
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(stage() / "data/big.bin"); },
                                         std::chrono::seconds(20)));
    stream.startAttempt();
    // There is no wait here: startAttempt() must have ended the unpacking of the first body before
    // it returns, or a late write would show in this snapshot.
    EXPECT_EQ(snapshot(stage().string()), install_test::Tree{});
    feed(stream, bytes, 0, bytes.size());
    EXPECT_FALSE(stream.halted());

    const install::InstallOutcome staged = stream.complete("vantorium", "0.2.5");
    ASSERT_TRUE(staged) << staged.cause();
    EXPECT_EQ(snapshot(stage().string()), s_staged);
}

struct Refused {
    // Also becomes the suffix of the test's name, so it has to be unique in the table and free of
    // spaces and punctuation.
    const char* name;
    // The bytes fed, made from a good archive's.
    std::string (*bytes)(const std::string& good);
    const char* executable;
    install::InstallFault fault;
    const char* cause;
};

std::ostream& operator<<(std::ostream& out, const Refused& c) {
    return out << c.name;
}

class RefusedStreamTest : public StreamStageTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedStreamTest, LeavesNoStagingFolder) {
    const Refused& c = GetParam();
    writeRelease(zip());
    const std::string bytes = c.bytes(read_file(zip()));
    install::StreamStage stream = make();
    stream.startAttempt();
    feed(stream, bytes, 0, bytes.size());

    const install::InstallOutcome staged = stream.complete(c.executable, "0.2.5");
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.kind(), c.fault) << staged.cause();
    EXPECT_NE(staged.cause().find(c.cause), std::string::npos) << staged.cause();
    EXPECT_FALSE(stream.halted()) << "only a write failure halts the download";
    // symlink_status() does not follow links, so even a dangling link under this name would count
    // as left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(stage())));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, RefusedStreamTest,
    ::testing::Values(
        Refused{"NotAZip", [](const std::string&) { return std::string("<html>down</html>"); },
                "vantorium", install::InstallFault::Archive, "cannot read archive <"},
        Refused{"CutBeforeTheCentralDirectory",
                [](const std::string& good) { return good.substr(0, good.size() / 2); },
                "vantorium", install::InstallFault::Archive, "cannot read archive <"},
        Refused{"CentralDirectoryNamesAnotherSize",
                [](const std::string& good) {
                    std::string bytes = good;
                    const std::size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
                    // For 300000 bytes the low byte of the little-endian size goes from 0xE0 to
                    // 0xE1, so the directory claims 300001. The entry's data and local header stay
                    // intact, so only a comparison with the central directory can tell.
                    bytes[central + 24] ^= 1; // the last entry's uncompressed size
                    return bytes;
                },
                "vantorium", install::InstallFault::Archive,
                "central directory check of entry <data/big.bin>"},
        Refused{"WithoutTheExecutable", [](const std::string& good) { return good; }, "tavrik",
                install::InstallFault::Content, "the archive holds no tavrik"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be written (here: past a file-size limit) halts the download at once,
// and abandon() says why and removes the staging folder.
TEST_F(StreamStageTest, AWriteFailureHaltsTheDownload) {
    writeRelease(zip());
    const std::string bytes = read_file(zip());
    // The body answers by number: 1 for no halt within 20 seconds, 2 for a wrong outcome or cause,
    // 3 for a staging folder still there, 0 when all is as expected. The zip is written before the
    // limit applies, as big.bin alone exceeds it.
    const std::optional<int> result =
        test_support::runWithFileSizeLimit(100000, dir / "child-err.txt", [&] {
            install::StreamStage stream = make();
            stream.startAttempt();
            feed(stream, bytes, 0, bytes.size() - 1000);
            if (!test_support::eventually([&] { return stream.halted(); },
                                          std::chrono::seconds(20)))
                return 1;
            const install::InstallOutcome unpacked = stream.abandon();
            if (unpacked || unpacked.kind() != install::InstallFault::Folder ||
                unpacked.cause().find("cannot unpack into <" + stage().string() + "> (write <") !=
                    0)
                return 2;
            return fs::exists(fs::symlink_status(stage())) ? 3 : 0;
        });
    if (!result)
        GTEST_SKIP() << "no file-size limit on this platform";
    EXPECT_EQ(*result, 0) << read_file(dir / "child-err.txt");
}

} // namespace
