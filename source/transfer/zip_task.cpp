#include "transfer/zip_task.h"

#include "transfer/entry_decoder.h"

#include "platform/file_open.h"
#include "report/report.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Inflated data moves in blocks of this size, and the file stream buffers as much: the
// disk sees few large writes. The buffer must be given: setvbuf with a null buffer
// keeps glibc's own 4 KiB one.
constexpr unsigned s_blockSize = 1 << 17;
constexpr std::size_t s_fileBuffer = 1 << 17;
constexpr unsigned long s_hostUnix = 3;
constexpr unsigned long s_typeMask = 0170000;
constexpr unsigned long s_typeRegular = 0100000;
constexpr unsigned long s_permissionMask = 0777; // never setuid, setgid or sticky
constexpr unsigned long s_encryptedFlag = 1;

// Closes the current entry; its result carries the archive's checksum verdict.
class OpenEntry {
public:
    explicit OpenEntry(unzFile zip) : m_zip(zip) {}
    ~OpenEntry() { close(); }
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;
    int close() {
        const int result = m_zip ? unzCloseCurrentFile(m_zip) : UNZ_OK;
        m_zip = nullptr;
        return result;
    }

private:
    unzFile m_zip;
};

std::time_t localTime(const tm_unz& date) {
    std::tm local{};
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_mon = static_cast<int>(date.tm_mon);
    const int year = static_cast<int>(date.tm_year);
    local.tm_year = year > 1900 ? year - 1900 : year;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

bool sameDate(const tm_unz& a, const tm_unz& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

// Permission bits of a regular file made on Unix, as Info-ZIP stores them; 0 when absent.
unsigned long unixPermissions(const unz_file_info64& info) {
    if ((info.version >> 8) != s_hostUnix)
        return 0;
    const unsigned long mode = info.external_fa >> 16;
    const unsigned long type = mode & s_typeMask;
    if (type != 0 && type != s_typeRegular)
        return 0;
    return mode & s_permissionMask;
}

// Truncates the target for writing. A file left read-only by an earlier extraction (its
// archive mode had no write bit) is replaced instead, as Info-ZIP's unzip does.
FileHandle openForWriting(const boost::filesystem::path& path) {
    if (FileHandle file = openFile(path, "wb"))
        return file;
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(path, ec) || !boost::filesystem::remove(path, ec))
        return nullptr;
    return openFile(path, "wb");
}

void reportPath(const char* what, const std::string& path) {
    reportFailedOn("ZipTask::extract", what, path);
}

[[nodiscard]] bool makeParent(const boost::filesystem::path& target) {
    const boost::filesystem::path parent = target.parent_path();
    boost::system::error_code ec;
    // Makes what is missing; an existing folder is left as it is.
    boost::filesystem::create_directories(parent, ec);
    if (ec)
        reportPath("create_directories", parent.string());
    return !ec;
}

} // namespace

ZipTask::ZipTask(ProgressCallback progressCallback, ArchiveReader archiveReader)
    : progress(std::move(progressCallback)), archive(std::move(archiveReader)) {}

ZipTask::~ZipTask() = default;

std::time_t ZipTask::entryTime(const tm_unz& date) {
    // The entries of an archive mostly share a few times; glibc's mktime reads the time
    // zone file's status at every call.
    if (!lastTime || !sameDate(lastTime->first, date))
        lastTime = std::make_pair(date, localTime(date));
    return lastTime->second;
}

void ZipTask::applyFileAttributes(const boost::filesystem::path& target,
                                  const unz_file_info64& info) {
    boost::system::error_code ec;
    boost::filesystem::last_write_time(target, entryTime(info.tmu_date), ec);
    if (ec)
        reportPath("last_write_time", target.string());
    if (const unsigned long mode = unixPermissions(info)) {
        boost::filesystem::permissions(target, static_cast<boost::filesystem::perms>(mode), ec);
        if (ec)
            reportPath("permissions", target.string());
    }
}

bool ZipTask::extract(unzFile zip, const std::string& name, const boost::filesystem::path& target,
                      const unz_file_info64& info, std::uint64_t& done, std::uint64_t total) {
    boost::system::error_code ec;
    // An absolute target is taken as it is: no look-up of the current folder per entry.
    const boost::filesystem::path absolute =
        target.is_absolute() ? target : boost::filesystem::absolute(target, ec);
    if (ec) {
        reportPath("absolute", target.string());
        return false;
    }
    if (!makeParent(absolute))
        return false;
    if (decode(zip, absolute, info, done, total) != 0) {
        reportPath("decode", name);
        return false;
    }
    applyFileAttributes(absolute, info);
    return true;
}

int ZipTask::decode(unzFile zip, const boost::filesystem::path& targetPath,
                    const unz_file_info64& info, std::uint64_t& done, std::uint64_t total) {
    if ((info.flag & s_encryptedFlag) != 0) {
        reportFailed("ZipTask::decode", "encrypted entry");
        return -1;
    }
    int method = 0;
    int level = 0;
    const int opened = unzOpenCurrentFile2(zip, &method, &level, 1); // raw: see EntryDecoder
    if (opened != UNZ_OK) {
        reportFailed("ZipTask::decode", "unzOpenCurrentFile");
        return opened;
    }
    OpenEntry entry(zip);
    if (decoder)
        decoder->restart(method, info.uncompressed_size, info.crc);
    else
        decoder = std::make_unique<EntryDecoder>(method, info.uncompressed_size, info.crc);
    if (!decoder->ready()) {
        reportFailed("ZipTask::decode", decoder->failure());
        return -1;
    }
    // A member, so it outlives the stream: fclose still flushes from it.
    if (!storage)
        storage.reset(new char[s_blockSize + s_fileBuffer]);
    auto* const block = reinterpret_cast<unsigned char*>(storage.get());
    FileHandle file = openForWriting(targetPath);
    if (!file)
        return -1;
    std::setvbuf(file.get(), storage.get() + s_blockSize, _IOFBF, s_fileBuffer);
    const EntryDecoder::Sink write = [&](const unsigned char* data, std::size_t length) {
        if (std::fwrite(data, 1, length, file.get()) != length)
            return false;
        done += length;
        if (progress)
            progress(done, total);
        return true;
    };

    // The raw data follow the local header, which unzOpenCurrentFile2 has checked.
    std::uint64_t position = unzGetCurrentFileZStreamPos64(zip);
    std::uint64_t remaining = info.compressed_size;
    int result = 0;
    while (remaining > 0) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, s_blockSize));
        if (!archive(position, block, count)) {
            result = UNZ_ERRNO;
            break;
        }
        if (!decoder->feed(block, count, write)) { // damaged, or not the declared content
            result = -1;
            break;
        }
        position += count;
        remaining -= count;
    }
    if (result == 0)
        result = decoder->finish() && std::fflush(file.get()) == 0 ? 0 : -1;
    if (std::fclose(file.release()) != 0 && result == 0)
        result = -1;
    const int closed = entry.close();
    if (result == 0)
        result = closed;
    if (result != 0) {
        boost::system::error_code ec;
        boost::filesystem::remove(targetPath, ec); // no partial file stays
    }
    return result;
}
