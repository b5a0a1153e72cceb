// Internal to the streaming extractor (zip_stream.cpp feeds, zip_stream_end.cpp ends):
// its state, shared by the two files. Not for other modules.
#pragma once

#include "zip/staging_target.h"
#include "zip/zip_entry_path.h"
#include "zip/zip_entry_pool.h"
#include "zip/zip_name_set.h"
#include "zip/zip_records.h"
#include "zip/zip_stream.h"

#include "platform/file_open.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zip_stream_detail {

constexpr std::size_t s_outputBlock = std::size_t(1) << 17;
constexpr std::size_t s_poolQueue = std::size_t(1) << 21; // per worker

// What the extractor keeps of an unpacked entry until the central directory has been
// checked: the numbers the checks need; its name and path are those of the name set's
// entry of the same index.
struct EntryRecord {
    std::uint64_t offset = 0; // of its local header
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::int64_t modified = 0; // the local header's extra-field time, with s_hasModified
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t dosDate = 0; // of the local header
    std::uint16_t dosTime = 0;
    std::uint8_t marks = 0;
};

enum EntryMark : std::uint8_t {
    s_folder = 1,
    s_utf8Name = 2, // the name's UTF-8 flag (general-purpose bit 11) was set
    s_written = 4,  // a file was made: an empty one waits for the central directory,
                    // which may call it an MS-DOS folder
    s_hasModified = 8,
    s_listed = 16,    // met in the central directory
    s_otherName = 32, // stored otherwise than as its path: the name is in m_otherNames
};

inline std::string entryText(const std::string& name) {
    return "entry <" + name + ">";
}

} // namespace zip_stream_detail

class ZipStreamExtractor::State {
    using EntryRecord = zip_stream_detail::EntryRecord;

public:
    State(std::string destination, ZipStreamLimits limits)
        : m_limits(limits), m_target(std::move(destination)),
          m_output(zip_stream_detail::s_outputBlock) {
        const std::size_t workers = limits.workers ? limits.workers : defaultUnpackWorkers();
        // Without threads to be had, this thread unpacks every entry: nothing is thrown.
        if (workers > 1) {
            try {
                m_pool = std::make_unique<ZipEntryPool>(workers, zip_stream_detail::s_poolQueue);
            } catch (const std::system_error&) {
            }
        }
    }
    ~State() {
        if (m_inflaterReady)
            inflateEnd(&m_inflater);
    }

    bool feed(const unsigned char* data, std::size_t size);
    ZipStreamResult finish();
    ZipStreamResult finishRecords();
    std::vector<ZipStreamEntry> unpacked() const;

    ZipStreamResult status;
    std::uint64_t offset = 0;        // archive offset of the next byte
    std::uint64_t unpackedBytes = 0; // by the feeding thread; see unpacked()
    std::uint64_t unpackedTotal() const {
        return unpackedBytes + (m_pool ? m_pool->unpackedBytes() : 0);
    }

private:
    enum class Phase { Signature, Header, Data, Descriptor, Central, Kept, Finished };

    bool fail(ZipStreamFailure kind, const std::string& message);
    bool poolFailed();
    void removeAfter(std::uint64_t index);
    bool drained();

public:
    ZipStreamFailure poolFailure() const {
        return m_pool ? m_pool->failure() : ZipStreamFailure::None;
    }

private:
    bool beginPooled();
    std::size_t onPooledData(const unsigned char* data, std::size_t size);
    std::size_t take(std::size_t want, const unsigned char* data, std::size_t size);
    std::size_t step(const unsigned char* data, std::size_t size);
    bool onSignature();
    bool onHeader();
    bool beginEntry();
    bool openTarget();
    bool openFileOnce();
    std::size_t onData(const unsigned char* data, std::size_t size);
    std::size_t inflateSome(const unsigned char* data, std::size_t size);
    bool output(const unsigned char* data, std::size_t size);
    bool endData();
    std::string writeText() const;
    bool onDescriptor();
    bool check(std::uint32_t crc, std::uint64_t compressedSize, std::uint64_t uncompressedSize);
    bool keep(const unsigned char* data, std::size_t size);
    std::size_t onCentralBytes(const unsigned char* data, std::size_t size);
    bool endDirectory(const zip_records::EndRecord& end);
    bool listEntry(const zip_records::CentralEntry& entry);
    std::string nameOf(std::size_t index) const;
    std::string pathOf(std::size_t index) const;
    bool replayKept(const zip_records::EndRecord& end,
                    const std::vector<zip_records::CentralEntry>& entries);
    bool compare(const std::vector<zip_records::CentralEntry>& entries);
    bool placeEntries(const zip_records::EndRecord& end);
    bool settle(std::size_t index, bool folder);
    void applyAttributes(std::size_t index, const zip_records::CentralEntry& entry);
    void applyTime(const std::string& path, std::optional<std::int64_t> modified,
                   std::uint16_t dosDate, std::uint16_t dosTime);

    ZipStreamLimits m_limits;
    StagingTarget m_target;
    Phase m_phase = Phase::Signature;
    std::vector<unsigned char> m_record; // the header or descriptor being read
    std::uint64_t m_recordStart = 0;     // its archive offset

    // The entry being unpacked.
    zip_records::LocalHeader m_header;
    std::vector<unsigned char> m_headerBytes;
    std::string m_name;     // as stored
    std::string m_pathName; // as path text (zip_entry_path.h)
    std::string m_path;
    std::uint64_t m_entryOffset = 0;
    std::optional<std::int64_t> m_localModified;
    bool m_folder = false;
    bool m_probingEmpty = false; // stored, descriptor, no sizes: empty or undelimitable
    bool m_compressedKnown = false;
    bool m_uncompressedKnown = false;
    std::uint64_t m_compressedLimit = 0;
    std::uint64_t m_uncompressedLimit = 0;
    std::uint64_t m_compressed = 0;
    std::uint64_t m_uncompressed = 0;
    std::uint32_t m_crc = 0;
    FileHandle m_file; // opened at the first byte of data
    bool m_written = false;
    z_stream m_inflater{};
    bool m_inflaterReady = false;
    std::vector<unsigned char> m_output;

    // What follows the entries, or everything from the first undelimitable entry on.
    std::vector<unsigned char> m_kept;
    std::uint64_t m_keptFrom = 0;
    bool m_deferred = false; // entries to unpack from m_kept by finish()
    bool m_prefixed = false; // the bytes did not start with an entry: all kept from 0
    bool m_replaying = false;
    // The central directory as it arrives after the entries, each header checked at once.
    bool m_inDirectory = false;
    std::uint64_t m_directoryFrom = 0;
    std::uint64_t m_directoryBytes = 0;
    std::uint64_t m_listed = 0;
    zip_records::CentralEntry m_centralEntry; // the header read last, its storage reused
    std::map<std::uint64_t, const zip_records::CentralEntry*> m_central; // by local header offset

    ZipNameSet m_names;
    std::vector<EntryRecord> m_records;                            // in archive order, as m_names
    std::vector<std::pair<std::size_t, std::string>> m_otherNames; // by index, ascending
    std::optional<std::pair<std::uint32_t, std::time_t>> m_lastDosTime; // mktime reads the
                                                                        // zone per call
    bool m_pooled = false;                // the entry being unpacked went to the pool
    std::size_t m_openedIndex = SIZE_MAX; // the entry whose file was made last
    std::unique_ptr<ZipEntryPool> m_pool; // last: its threads end first
};
