// Entries unpacked on the extractor's workers: what one thread would unpack, a failing entry
// stopping the rest, and nothing written once the failure has been told.
#include "zip_stream_fixture.h"

#include "support/files.h"
#include "support/zip_builder.h"
#include "zip/zip_entry_pool.h"

#include <boost/filesystem.hpp>

#include <zlib.h>

namespace fs = boost::filesystem;
using test_support::patternBytes;
using test_support::read_file;
using test_support::ZipBuilder;

namespace {

// Opens the output file at once, so the folder has to exist before the call. The CRC is a
// parameter of its own, not computed here, so that a test can hand in a wrong one.
PooledEntry storedEntry(const std::string& folder, const std::string& name,
                        const std::string& content, std::uint32_t crc) {
    PooledEntry entry;
    entry.path = folder + "/" + name;
    entry.file = openFile(entry.path, "wb");
    entry.name = name;
    entry.crc = crc;
    entry.uncompressedSize = content.size();
    return entry;
}

// The running CRC starts at 0, zlib's value for no data. The cast is needed because zlib returns
// an unsigned long, which has 64 bits on some platforms.
std::uint32_t crcOf(const std::string& content) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const unsigned char*>(content.data()), content.size()));
}

// Relative path -> size of every file below `folder`.
std::map<std::string, std::uintmax_t> sizes(const std::string& folder) {
    // Folders are left out. Two snapshots of one folder compare equal only if no file appeared,
    // vanished or changed its size in between.
    std::map<std::string, std::uintmax_t> out;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (fs::is_regular_file(it->path()))
            out[it->path().string()] = fs::file_size(it->path());
    }
    return out;
}

} // namespace

// An entry goes in as begin, its data in order, then end. The files and the byte count are looked
// at only after drain has returned.
TEST_F(ZipStreamTest, ThePoolUnpacksEveryEntryAndStopsAtTheFirstBadOne) {
    const std::string folder = m_temp / "pool";
    fs::create_directories(folder);
    ZipEntryPool pool(3, 64 * 1024);
    std::vector<std::string> contents;
    for (int i = 0; i < 40; ++i) {
        // Every entry has its own length, from 10000 to 48883 bytes, so content that landed in
        // another entry's file would be noticed.
        contents.push_back(patternBytes(10000 + 997 * i, i));
        const std::string& content = contents.back();
        ASSERT_TRUE(
            pool.begin(storedEntry(folder, "f" + std::to_string(i), content, crcOf(content)), i));
        // The last piece is shorter: 10000 bytes go in as 3000, 3000, 3000 and 1000.
        for (std::size_t at = 0; at < content.size(); at += 3000) // pieces in order
            ASSERT_TRUE(pool.data(reinterpret_cast<const unsigned char*>(content.data()) + at,
                                  std::min<std::size_t>(3000, content.size() - at)));
        ASSERT_TRUE(pool.end());
    }
    ASSERT_TRUE(pool.drain().ok());
    std::uint64_t total = 0;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(read_file(folder + "/f" + std::to_string(i)), contents[i]) << i;
        total += contents[i].size();
    }
    EXPECT_EQ(pool.unpackedBytes(), total);

    const std::string bad = "not what the header says";
    // Flipping one bit of the CRC leaves the size and the data right, so only the CRC check can
    // fail. The index 40 follows the 0 to 39 used above and is what failedIndex must give back.
    ASSERT_TRUE(pool.begin(storedEntry(folder, "bad", bad, crcOf(bad) ^ 1), 40));
    ASSERT_TRUE(pool.data(reinterpret_cast<const unsigned char*>(bad.data()), bad.size()));
    // end still succeeds for the bad entry; the failure is told by drain.
    ASSERT_TRUE(pool.end());
    const ZipStreamResult failed = pool.drain();
    EXPECT_EQ(failed.kind, ZipStreamFailure::CrcMismatch);
    EXPECT_EQ(failed.message, "CRC check of entry <bad>");
    EXPECT_EQ(pool.failedIndex(), 40u);
    // storedEntry itself creates the file "after" before begin is asked, so its being on disk says
    // nothing about the pool.
    EXPECT_FALSE(pool.begin(storedEntry(folder, "after", "x", crcOf("x")), 41))
        << "nothing more is taken once an entry failed";
    EXPECT_EQ(pool.drain().kind, ZipStreamFailure::CrcMismatch) << "the first failure stays";
}

TEST_F(ZipStreamTest, AnEntryFailingOnAWorkerEndsTheStreamAndNothingIsWrittenAfter) {
    ZipBuilder builder;
    // The bad entry comes first, so 150 others are still to come when it fails.
    builder.file("bad.bin", patternBytes(300000, 1));
    for (int i = 0; i < 150; ++i)
        builder.file("d" + std::to_string(i % 7) + "/f" + std::to_string(i),
                     patternBytes(20000 + i, i + 2));
    builder.write(m_temp / "many.zip");
    std::string archive = read_file(m_temp / "many.zip");
    const std::size_t local = localHeaderOf(archive, "bad.bin");
    archive[local + 14] ^= 1; // its CRC: only the worker inflating it can tell

    for (const std::size_t workers : {std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE(std::to_string(workers) + " worker(s)");
        const std::string folder = m_temp / ("out" + std::to_string(workers));
        ZipStreamLimits limits;
        limits.workers = workers;
        auto extractor = std::make_unique<ZipStreamExtractor>(folder, limits);
        ZipStreamResult result;
        bool refused = false;
        // The failure may show during some write or only at the end, depending on how far the
        // workers have come. A refused write ends the loop and status tells the reason; otherwise
        // finish does.
        for (std::size_t at = 0; at < archive.size() && !refused; at += 8192)
            refused = !extractor->write(archive.data() + at,
                                        std::min<std::size_t>(8192, archive.size() - at));
        result = refused ? extractor->status() : extractor->finish();
        EXPECT_EQ(result.kind, ZipStreamFailure::CrcMismatch) << result.message;
        EXPECT_EQ(result.message, "CRC check of entry <bad.bin>");
        // Taken while the extractor still exists, then compared once its destructor has run, so a
        // late write by a worker would show as a new or grown file.
        const auto told = sizes(folder);
        extractor.reset(); // its threads ended
        EXPECT_EQ(sizes(folder), told) << "written after the failure was told";
        // On Windows a file still held open would make this removal fail.
        EXPECT_TRUE(fs::remove_all(folder) > 0);
        EXPECT_FALSE(fs::exists(folder));
    }
}
