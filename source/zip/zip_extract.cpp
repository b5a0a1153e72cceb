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

TransferResult unreadable(const fs::path& zipPath, const ZipOutcome& read) {
    reportFailedOn(s_routine, "reading archive", zipPath.string());
    return TransferResult::failed(
        TransferFailure::File, "cannot read archive <" + zipPath.string() + ">: " + read.cause());
}

ZipOutcome malformed(std::string cause) {
    return ZipOutcome::failure(ZipStreamFailure::Malformed, std::move(cause));
}

// Adds up the uncompressed sizes of the central directory's headers, read from `file` in
// blocks (nothing of it is kept: the extractor checks it again as it arrives), saturating;
// `firstEntry` becomes the lowest local header offset.
[[nodiscard]] ZipOutcome sumDirectory(std::FILE* file, const zr::EndRecord& end,
                                      std::uint64_t& firstEntry, std::uint64_t& total) {
    if (!seekFile(file, end.archiveStart + end.directoryOffset))
        return malformed("central directory position");
    std::vector<unsigned char> buffer;
    zr::CentralEntry entry;
    std::uint64_t left = end.directorySize;
    std::uint64_t count = 0;
    std::size_t at = 0;
    while (left > 0 || at < buffer.size()) {
        std::size_t length = 0;
        // Past the last declared header: refused below as the directory's size.
        const ZipResult<zr::CentralRead> read =
            count == end.entries
                ? ZipResult<zr::CentralRead>::failure(ZipStreamFailure::Malformed, std::string())
                : zr::readCentralEntry(buffer.data() + at, buffer.size() - at, entry, length);
        if (read && read.value() == zr::CentralRead::Entry) {
            at += length;
            ++count;
            firstEntry = std::min(firstEntry, entry.localHeaderOffset);
            total = entry.uncompressedSize > UINT64_MAX - total ? UINT64_MAX
                                                                : total + entry.uncompressedSize;
            continue;
        }
        if (!read || left == 0) {
            if (count == end.entries)
                return malformed("central directory size");
            if (read || read.cause() == zr::s_noCentralHeader)
                return malformed(std::string(zr::s_noCentralHeader) + " " + std::to_string(count));
            return read.outcome();
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        at = 0;
        const std::size_t more =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, s_feedBlock));
        const std::size_t had = buffer.size();
        buffer.resize(had + more);
        if (std::fread(buffer.data() + had, 1, more, file) != more)
            return malformed("central directory read");
        left -= more;
    }
    if (count != end.entries)
        return malformed(std::string(zr::s_noCentralHeader) + " " + std::to_string(count));
    return {};
}

// The sum of the entries' uncompressed sizes as the central directory gives them (Zip64
// sizes included), saturating: the archive's word, and it may be absurd. The end records
// are found in a mapping of the file, whose pages are touched only near its end.
[[nodiscard]] ZipOutcome declaredTotal(const fs::path& zipPath, std::uint64_t& archiveStart,
                                       std::uint64_t& firstEntry, std::uint64_t& total) {
    zr::EndRecord end;
    {
        MappedFile file;
        if (!file.map(zipPath))
            return malformed("no file, or an empty one");
        const ZipResult<zr::EndRecord> found =
            zr::findEndRecord(static_cast<const unsigned char*>(file.data()), file.size(), 0);
        if (!found)
            return found.outcome();
        end = found.value();
    }
    FileHandle file = openFile(zipPath, "rb");
    if (!file)
        return malformed("cannot open it");
    archiveStart = end.archiveStart;
    firstEntry = end.directoryOffset;
    total = 0;
    return sumDirectory(file.get(), end, firstEntry, total);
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

// Feeds `zipPath` from `archiveStart` on to `extractor` in blocks read in order (the
// central directory was read from a mapping of the file's end; read() keeps the memory
// flat where a mapping would hold every page it touched). A failure of the extractor is
// returned without a cause: its status tells.
[[nodiscard]] ZipOutcome feed(const fs::path& zipPath, std::uint64_t archiveStart,
                              ZipStreamExtractor& extractor, const ProgressCallback& progress,
                              std::uint64_t total) {
    FileHandle file = openFile(zipPath, "rb");
    if (!file)
        return malformed("cannot read archive <" + zipPath.string() + ">");
    std::vector<unsigned char> block(s_feedBlock);
    std::uint64_t skipped = 0;
    std::uint64_t reported = 0;
    for (;;) {
        std::size_t count = std::fread(block.data(), 1, block.size(), file.get());
        if (count == 0)
            break;
        std::size_t from = 0;
        if (skipped < archiveStart) { // data before the archive
            from = static_cast<std::size_t>(std::min<std::uint64_t>(count, archiveStart - skipped));
            skipped += from;
        }
        // Caught up at each block, so that progress tells what stands written.
        if (!extractor.write(block.data() + from, count - from) || !extractor.catchUp())
            return ZipOutcome::failure(extractor.status().kind, std::string());
        if (progress && extractor.bytesUnpacked() > reported)
            progress(reported = extractor.bytesUnpacked(), total);
    }
    if (std::ferror(file.get()))
        return malformed("reading archive <" + zipPath.string() + ">");
    return {};
}

} // namespace

TransferResult ExtractZip(const fs::path& zipPath, const fs::path& destination,
                          ProgressCallback progress, std::uint64_t keepFreeBytes) {
    std::uint64_t archiveStart = 0;
    std::uint64_t firstEntry = 0;
    std::uint64_t total = 0;
    if (const ZipOutcome declared = declaredTotal(zipPath, archiveStart, firstEntry, total);
        !declared)
        return unreadable(zipPath, declared);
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
    if (const ZipOutcome fed = feed(zipPath, archiveStart, extractor, progress, total); !fed) {
        if (!extractor.status().ok())
            return unpackFailure(extractor.status());
        reportFailedOn(s_routine, "reading archive", zipPath.string());
        return TransferResult::failed(TransferFailure::File, fed.cause());
    }
    const ZipStreamResult result = extractor.finish();
    if (!result.ok())
        return unpackFailure(result);
    return TransferResult();
}
