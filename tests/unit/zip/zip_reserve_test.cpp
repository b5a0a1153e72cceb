// The free space that unpacking leaves: a reserve of the volume, kept whatever the archive
// says of itself.
#include "zip_stream_fixture.h"

#include "support/files.h"
#include "support/small_disk.h"
#include "support/zip_builder.h"
#include "zip/staging_target.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace {

constexpr std::uint64_t s_mib = std::uint64_t(1) << 20;

struct ReserveRow {
    std::uint64_t capacity;
    std::uint64_t reserve;
};

TEST(DiskReserve, SixtyFourMebibytesOrOnePercentWhicheverIsMore) {
    const ReserveRow rows[] = {
        {0, 64 * s_mib},
        {100 * s_mib, 64 * s_mib},
        {6400 * s_mib, 64 * s_mib},
        {6500 * s_mib, 65 * s_mib},
        {std::uint64_t(1) << 40, (std::uint64_t(1) << 40) / 100},
    };
    for (const ReserveRow& row : rows)
        EXPECT_EQ(diskReserveFor(row.capacity), row.reserve) << "capacity " << row.capacity;
}

// 80 MiB of zeros (a few KiB zipped) streamed onto a 100 MiB tmpfs: the extractor stops
// with a write failure that names the reserve, and the disk still has the reserve free.
TEST_F(ZipStreamTest, UnpackingStopsWhereTheDiskWouldKeepLessThanItsReserve) {
    const std::string zip = (fs::path(m_temp.path()) / "zeros.zip").string();
    test_support::ZipBuilder()
        .file("a.txt", "first")
        .file("zeros.bin", std::string(80 * s_mib, '\0'))
        .write(zip);
    const std::string archive = read_file(zip);
    const std::string disk = (fs::path(m_temp.path()) / "disk").string();
    const std::string report = (fs::path(m_temp.path()) / "report.txt").string();

    const std::optional<int> status = test_support::runOnSmallDisk(
        disk, 100 * s_mib, (fs::path(m_temp.path()) / "err.txt").string(), [&] {
            ZipStreamExtractor extractor(disk + "/stage");
            for (std::size_t at = 0; at < archive.size(); at += 16384) {
                if (!extractor.write(archive.data() + at,
                                     std::min<std::size_t>(16384, archive.size() - at)))
                    break;
            }
            const ZipStreamResult result = extractor.finish();
            const fs::space_info space = fs::space(disk);
            write_file(report, std::to_string(static_cast<int>(result.kind)) + "\n" +
                                   result.message + "\n" + std::to_string(space.available) + "\n");
            return 0;
        });
    if (!status)
        GTEST_SKIP() << "no private mount namespace here (needs root or user namespaces)";
    ASSERT_EQ(*status, 0) << read_file((fs::path(m_temp.path()) / "err.txt").string());

    std::istringstream lines(read_file(report));
    std::string kind, message, available;
    std::getline(lines, kind);
    std::getline(lines, message);
    std::getline(lines, available);
    EXPECT_EQ(kind, std::to_string(static_cast<int>(ZipStreamFailure::Write)));
    EXPECT_NE(message.find("would fall below the reserve of 67108864 bytes"), std::string::npos)
        << message;
    EXPECT_GE(std::stoull(available), 64 * s_mib);
}

} // namespace
