// The extractor on its own thread: the same files whatever the queue, failures reach the
// feeder, and an abandoned worker ends.
#include "zip_stream_fixture.h"

#include "support/files.h"
#include "support/zip_builder.h"
#include "zip/zip_stream_worker.h"

using test_support::patternBytes;
using test_support::read_file;
using test_support::ZipBuilder;

namespace {

std::string sampleZip(const test_support::TempDir& temp) {
    ZipBuilder builder;
    for (int i = 0; i < 20; ++i)
        builder.file("dir" + std::to_string(i % 3) + "/f" + std::to_string(i),
                     patternBytes(30000 + 1000 * i, i));
    builder.write(temp / "sample.zip");
    return read_file(temp / "sample.zip");
}

} // namespace

TEST_F(ZipStreamTest, AWorkerThreadUnpacksTheSameFilesAsTheFeedingThread) {
    const std::string archive = sampleZip(m_temp);
    ZipStreamResult direct;
    const Tree expected = summary(readTree(unpack(archive, 4096, direct)));
    ASSERT_TRUE(direct.ok()) << direct.message;
    for (const std::size_t queue : {std::size_t(1), std::size_t(5000), std::size_t(4) << 20}) {
        SCOPED_TRACE("queue " + std::to_string(queue));
        const std::string out = m_temp / ("worker" + std::to_string(queue));
        ZipStreamWorker worker(out, {}, queue);
        for (std::size_t at = 0; at < archive.size(); at += 1000)
            ASSERT_TRUE(worker.write(archive.data() + at,
                                     std::min<std::size_t>(1000, archive.size() - at)));
        const ZipStreamResult result = worker.finish();
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(summary(readTree(out)), expected);
    }
}

TEST_F(ZipStreamTest, AFailureOnTheWorkerThreadStopsTheFeeder) {
    std::string archive = sampleZip(m_temp);
    archive[localHeaderOf(archive, "dir1/f1")] = 'X';
    ZipStreamWorker worker(m_temp / "out", {}, 2000);
    bool refused = false;
    // The feeder learns of the failure within a queue's length; feeding more is pointless.
    for (int round = 0; round < 200 && !refused; ++round) {
        for (std::size_t at = 0; at < archive.size() && !refused; at += 500)
            refused =
                !worker.write(archive.data() + at, std::min<std::size_t>(500, archive.size() - at));
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(worker.finish().kind, ZipStreamFailure::Malformed);
}

TEST_F(ZipStreamTest, AWorkerLeftWithoutFinishEnds) {
    const std::string archive = sampleZip(m_temp);
    {
        ZipStreamWorker worker(m_temp / "out", {}, 1 << 20);
        ASSERT_TRUE(worker.write(archive.data(), archive.size() / 2));
    } // the destructor ends the thread: the test would hang here (and time out) otherwise
}
