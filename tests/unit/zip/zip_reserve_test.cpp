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

// Unpacking on a 100 MiB disk stops where the free space would fall below the 64 MiB reserve,
// with a write failure that names the reserve, and the disk still has the reserve free:
// one entry larger than the room, or several smaller ones handed to the workers, whose
// unwritten bytes count as taken.
struct ReserveCase {
    const char* name;
    std::size_t entries; // of zeros, after a small first file
    std::size_t entryMiB;
    std::size_t workers;
};

std::ostream& operator<<(std::ostream& out, const ReserveCase& c) {
    return out << c.name;
}

class UnpackReserveTest : public ZipStreamTest,
                          public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(UnpackReserveTest, UnpackingStopsWhereTheDiskWouldKeepLessThanItsReserve) {
    const ReserveCase& c = GetParam();
    const std::string zip = (fs::path(m_temp.path()) / "zeros.zip").string();
    test_support::ZipBuilder builder;
    builder.file("a.txt", "first");
    for (std::size_t i = 0; i < c.entries; ++i)
        builder.file("zeros" + std::to_string(i) + ".bin", std::string(c.entryMiB * s_mib, '\0'));
    builder.write(zip);
    const std::string archive = read_file(zip);
    const std::string disk = (fs::path(m_temp.path()) / "disk").string();
    const std::string report = (fs::path(m_temp.path()) / "report.txt").string();

    const std::optional<int> status = test_support::runOnSmallDisk(
        disk, 100 * s_mib, (fs::path(m_temp.path()) / "err.txt").string(), [&] {
            ZipStreamLimits limits;
            limits.workers = c.workers;
            ZipStreamExtractor extractor(disk + "/stage", limits);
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

INSTANTIATE_TEST_SUITE_P(Archives, UnpackReserveTest,
                         ::testing::Values(ReserveCase{"oneLargeEntry", 1, 80, 0},
                                           ReserveCase{"entriesOnThePool", 3, 30, 3}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
