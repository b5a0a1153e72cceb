#include "zip/zip_extract.h"

#include "zip/zip_records.h"
#include "zip/zip_stream.h"

#include "platform/file_open.h"
#include "platform/mapped_file.h"
#include "report/report.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace fs = boost::filesystem;
namespace zr = zip_records;

namespace {

const char* const s_routine = "ExtractZip";
constexpr std::size_t s_feedBlock = std::size_t(1) << 17; // read at once, between reports

TransferResult unreadable(const fs::path& zipPath, const std::string& why) {
    reportFailedOn(s_routine, "reading archive", zipPath.string());
    return TransferResult::failed(TransferFailure::File,
                                  "cannot read archive <" + zipPath.string() + ">: " + why);
}

// Adds up the uncompressed sizes of the central directory's headers, read from `file` in
// blocks (nothing of it is kept: the extractor checks it again as it arrives), saturating;
// `firstEntry` becomes the lowest local header offset.
[[nodiscard]] bool sumDirectory(std::FILE* file, const zr::EndRecord& end,
                                std::uint64_t& firstEntry, std::uint64_t& total, std::string& why) {
    if (!seekFile(file, end.archiveStart + end.directoryOffset)) {
        why = "central directory position";
        return false;
    }
    std::vector<unsigned char> buffer;
    zr::CentralEntry entry;
    std::uint64_t left = end.directorySize;
    std::uint64_t count = 0;
    std::size_t at = 0;
    while (left > 0 || at < buffer.size()) {
        std::size_t length = 0;
        const zr::CentralRead read =
            count == end.entries
                ? zr::CentralRead::Bad
                : zr::readCentralEntry(buffer.data() + at, buffer.size() - at, entry, length, why);
        if (read == zr::CentralRead::Entry) {
            at += length;
            ++count;
            firstEntry = std::min(firstEntry, entry.localHeaderOffset);
            total = entry.uncompressedSize > UINT64_MAX - total ? UINT64_MAX
                                                                : total + entry.uncompressedSize;
            continue;
        }
        if (read == zr::CentralRead::Bad || left == 0) {
            if (count == end.entries)
                why = "central directory size";
            else if (read == zr::CentralRead::More || why == "central directory header")
                why = "central directory header " + std::to_string(count);
            return false;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        at = 0;
        const std::size_t more =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, s_feedBlock));
        const std::size_t had = buffer.size();
        buffer.resize(had + more);
        if (std::fread(buffer.data() + had, 1, more, file) != more) {
            why = "central directory read";
            return false;
        }
        left -= more;
    }
    if (count != end.entries) {
        why = "central directory header " + std::to_string(count);
        return false;
    }
    return true;
}

// The sum of the entries' uncompressed sizes as the central directory gives them (Zip64
// sizes included), saturating: the archive's word, and it may be absurd. The end records
// are found in a mapping of the file, whose pages are touched only near its end.
[[nodiscard]] bool declaredTotal(const fs::path& zipPath, std::uint64_t& archiveStart,
                                 std::uint64_t& firstEntry, std::uint64_t& total,
                                 std::string& why) {
    zr::EndRecord end;
    {
        MappedFile file;
        if (!file.map(zipPath)) {
            why = "no file, or an empty one";
            return false;
        }
        if (!zr::findEndRecord(static_cast<const unsigned char*>(file.data()), file.size(), 0, end,
                               why))
            return false;
    }
    FileHandle file = openFile(zipPath, "rb");
    if (!file) {
        why = "cannot open it";
        return false;
    }
    archiveStart = end.archiveStart;
    firstEntry = end.directoryOffset;
    total = 0;
    return sumDirectory(file.get(), end, firstEntry, total, why);
}

// The free space of the file system that holds `destination`, which need not exist yet:
// the nearest folder that does is asked. Nothing when it cannot be read.
std::optional<std::uint64_t> freeSpaceFor(const fs::path& destination) {
    boost::system::error_code ec;
    fs::path probe = fs::absolute(destination, ec);
    if (ec)
        return std::nullopt;
    while (!probe.empty() && !fs::exists(probe, ec))
        probe = probe.parent_path();
    const fs::space_info space = fs::space(probe, ec);
    if (ec)
        return std::nullopt;
    return space.available;
}

// Whether `total` bytes fit below `destination` with `keepFree` to spare. Free space that
// cannot be read is not held against the archive: the writes will tell.
[[nodiscard]] TransferResult checkFits(const fs::path& destination, std::uint64_t total,
                                       std::uint64_t keepFree) {
    const std::optional<std::uint64_t> available = freeSpaceFor(destination);
    if (!available || (*available >= keepFree && *available - keepFree >= total))
        return TransferResult();
    reportFailedOn(s_routine, "free space check of", destination.string());
    return TransferResult::failed(TransferFailure::Space,
                                  std::to_string(total) + " bytes declared, " +
                                      std::to_string(*available) + " free below <" +
                                      destination.string() + ">");
}

TransferResult unpackFailure(const ZipStreamResult& result) {
    const bool full = result.kind == ZipStreamFailure::Write &&
                      result.message.find(std::strerror(ENOSPC)) != std::string::npos;
    return TransferResult::failed(full ? TransferFailure::Space : TransferFailure::File,
                                  result.message);
}

// Progress in steps of at most one block, each no more than what stands written: the
// workers write entries side by side, and their count may leap between two looks.
class ProgressSteps {
public:
    ProgressSteps(const ProgressCallback& progress, std::uint64_t total)
        : m_progress(progress), m_total(total) {}

    void upTo(std::uint64_t written) {
        if (!m_progress)
            return;
        while (m_reported < written) {
            m_reported += std::min<std::uint64_t>(written - m_reported, s_feedBlock);
            m_progress(m_reported, m_total);
        }
    }

private:
    const ProgressCallback& m_progress;
    std::uint64_t m_total;
    std::uint64_t m_reported = 0;
};

// Feeds `zipPath` from `archiveStart` on to `extractor` in blocks read in order (the
// central directory was read from a mapping of the file's end; read() keeps the memory
// flat where a mapping would hold every page it touched).
[[nodiscard]] bool feed(const fs::path& zipPath, std::uint64_t archiveStart,
                        ZipStreamExtractor& extractor, ProgressSteps& progress, std::string& why) {
    FileHandle file = openFile(zipPath, "rb");
    if (!file) {
        why = "cannot read archive <" + zipPath.string() + ">";
        return false;
    }
    std::vector<unsigned char> block(s_feedBlock);
    std::uint64_t skipped = 0;
    for (;;) {
        std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
        if (count == 0)
            break;
        std::size_t from = 0;
        if (skipped < archiveStart) { // data before the archive
            from = static_cast<std::size_t>(std::min<std::uint64_t>(count, archiveStart - skipped));
            skipped += from;
        }
        if (!extractor.write(block.data() + from, count - from))
            return false;
        progress.upTo(extractor.bytesUnpacked());
    }
    if (std::ferror(file.get())) {
        why = "reading archive <" + zipPath.string() + ">";
        return false;
    }
    return true;
}

} // namespace

TransferResult ExtractZip(const fs::path& zipPath, const fs::path& destination,
                          ProgressCallback progress, std::uint64_t keepFreeBytes) {
    std::uint64_t archiveStart = 0;
    std::uint64_t firstEntry = 0;
    std::uint64_t total = 0;
    {
        std::string why;
        if (!declaredTotal(zipPath, archiveStart, firstEntry, total, why))
            return unreadable(zipPath, why);
    }
    if (TransferResult fits = checkFits(destination, total, keepFreeBytes); !fits)
        return fits;
    boost::system::error_code ec;
    fs::create_directories(destination, ec);
    // Absolute once here, so that no entry looks up the current folder.
    const fs::path absolute = fs::absolute(destination, ec);
    ZipStreamLimits limits;
    // What comes before the archive is skipped here; what comes before its first entry
    // (offsets that count from the file's start) only the extractor can skip.
    limits.dataBeforeEntries = firstEntry > 0;
    ZipStreamExtractor extractor((ec ? destination : absolute).string(), limits);
    std::string why;
    ProgressSteps steps(progress, total);
    if (!feed(zipPath, archiveStart, extractor, steps, why)) {
        if (!extractor.status().ok())
            return unpackFailure(extractor.status());
        reportFailedOn(s_routine, "reading archive", zipPath.string());
        return TransferResult::failed(TransferFailure::File, why);
    }
    const ZipStreamResult result = extractor.finish();
    if (!result.ok())
        return unpackFailure(result);
    steps.upTo(extractor.bytesUnpacked());
    return TransferResult();
}
