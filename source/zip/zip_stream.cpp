/*
 * Drives a zip stream through phases: feed() offers bytes to step(), which gathers a record in
 * m_record or passes entry data on, and reports how many bytes it used. An entry runs through
 * Signature, Header, Data and, when flagged, Descriptor; check() then appends its EntryRecord and
 * returns to Signature. Data goes through output() on the feeding thread or to m_pool, whose
 * errors surface later through drain(). Bytes that cannot be interpreted yet collect in m_kept.
 * The first failure is latched in `status`, which stops feed().
 */
#include "zip/zip_stream.h"

#include "zip/zip_stream_state.h"

#include "platform/file_open.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// The local headers, descriptors and central directory of a stream are read here
// (zip_records) and inflated with zlib directly.

namespace zr = zip_records;
using namespace zip_stream_detail;

// Returns false so that callers can write `return fail(...)`. When `status` is already set, a
// later call leaves it alone and prints nothing, but still drops m_file and stops the pool.
bool ZipStreamExtractor::State::fail(ZipStreamFailure kind, const std::string& message) {
    ZipStreamResult failure{kind, message};
    if (m_pool && status.ok()) {
        // The entries given to the pool came before: a failure of theirs is the first.
        const ZipStreamResult earlier = m_pool->drain();
        // If pooled entry 3 failed while entry 7 is being read, `status` reports entry 3, and the
        // files of the entries from 4 on are removed.
        if (!earlier.ok()) {
            failure = earlier;
            removeAfter(m_pool->failedIndex());
        }
    }
    if (status.ok()) {
        status = failure;
        std::fprintf(stderr, "Error[ZipStreamExtractor]: %s failed.\n", status.message.c_str());
    }
    m_file.reset();
    if (m_pool)
        m_pool->stop(); // nothing is written once the failure is told
    return false;
}

// The files of the entries after `index`, which the pool may have written before that
// entry failed: unpacking one entry after the other would have stopped before them.
void ZipStreamExtractor::State::removeAfter(std::uint64_t index) {
    std::vector<std::string> paths;
    // Starts one past the failed entry, whose own file is not touched here.
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < m_records.size(); ++i) {
        if ((m_records[i].marks & s_written) && !(m_records[i].marks & s_folder))
            paths.push_back(pathOf(i));
    }
    // The two are equal between openFileOnce() and check(), when a file exists that the loop above
    // cannot find. The second test leaves it out when it belongs to the failed entry itself.
    if (m_openedIndex == m_records.size() && m_openedIndex > index)
        paths.push_back(m_path); // the entry begun last, its record not made yet
    for (const std::string& path : paths) {
        boost::system::error_code ec;
        // The error code is ignored, so a file that cannot be removed does not keep the others
        // from being tried.
        boost::filesystem::remove(path, ec);
    }
}

// Called when the pool refused a begin, data or end. drain() gives the reason; should it report
// none, a general Write failure still ends the stream.
bool ZipStreamExtractor::State::poolFailed() {
    const ZipStreamResult result = m_pool->drain();
    return result.ok() ? fail(ZipStreamFailure::Write, "unpacking on the pool")
                       : fail(result.kind, result.message);
}

// Waits until the pool has unpacked every entry given to it: before the central directory
// touches their files, and at the end.
bool ZipStreamExtractor::State::drained() {
    if (!m_pool)
        return true;
    const ZipStreamResult result = m_pool->drain();
    return result.ok() || fail(result.kind, result.message);
}

// An entry whose sizes its local header gives, made here and unpacked on the pool.
bool ZipStreamExtractor::State::beginPooled() {
    // The reserve is kept here, on the reading thread, for the whole entry at once: its
    // worker cannot write more than the size it is checked against.
    if (ZipOutcome kept = m_target.keepReserve(m_uncompressedLimit, unpackedTotal()); !kept)
        return fail(kept.kind(), kept.cause());
    PooledEntry entry;
    // The open file now belongs to the pool entry, so neither endData() nor fail() closes it.
    // openTarget() has opened it before, because a pooled entry has a known size above zero.
    entry.file = std::move(m_file);
    entry.name = m_name;
    entry.path = m_path;
    entry.deflated = m_header.method == zr::DeflatedMethod;
    entry.crc = m_header.crc;
    entry.uncompressedSize = m_header.uncompressedSize;
    // m_records.size() is the index check() will give this entry's record; removeAfter() depends
    // on the pool's failed index meaning the same.
    if (!m_pool->begin(std::move(entry), m_records.size()))
        return poolFailed();
    m_pooled = true;
    m_phase = Phase::Data;
    return true;
}

// Takes no more than the entry's remaining compressed bytes. With a limit of 1000, 900 already
// taken and 4096 offered, it uses 100, and feed() offers the other 3996 to the Signature phase.
std::size_t ZipStreamExtractor::State::onPooledData(const unsigned char* data, std::size_t size) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, m_compressedLimit - m_compressed));
    // With a compressed size of 0 this call is skipped and the entry ends at once. Returning 0 is
    // then no stall for feed(), as the phase has changed.
    if (count > 0 && !m_pool->data(data, count)) {
        poolFailed();
        return 0;
    }
    m_compressed += count;
    if (m_compressed < m_compressedLimit)
        return count;
    if (!m_pool->end()) {
        poolFailed();
        return 0;
    }
    // The worker checks what it unpacks against these.
    m_pooled = false;
    // With the header's own values check() passes here and serves to append the record and move
    // on. The worker's verdict arrives with a later pool call or drain(), so a record can exist
    // before its file is complete.
    m_crc = m_header.crc;
    m_uncompressed = m_header.uncompressedSize;
    check(m_header.crc, m_header.compressedSize, m_header.uncompressedSize);
    return count;
}

// Fills m_record up to `want` bytes in total, so a record split over several write() calls resumes
// where it stopped. `want` must not be less than what is already held, or the subtraction wraps.
std::size_t ZipStreamExtractor::State::take(std::size_t want, const unsigned char* data,
                                            std::size_t size) {
    if (m_record.empty())
        m_recordStart = offset;
    const std::size_t count = std::min(want - m_record.size(), size);
    m_record.insert(m_record.end(), data, data + count);
    return count;
}

bool ZipStreamExtractor::State::feed(const unsigned char* data, std::size_t size) {
    while (size > 0 && status.ok()) {
        const Phase before = m_phase;
        const std::size_t used = step(data, size);
        // A step may use no bytes if it changed the phase. One that does neither would repeat
        // forever, so it ends the stream.
        if (used == 0 && status.ok() && m_phase == before)
            return fail(ZipStreamFailure::Malformed,
                        "progress at offset " + std::to_string(offset));
        data += used;
        size -= used;
        // Advanced after the step: while step() runs, `offset` is the position of data[0], from
        // which take() sets m_recordStart.
        offset += used;
    }
    return status.ok();
}

std::size_t ZipStreamExtractor::State::step(const unsigned char* data, std::size_t size) {
    std::size_t used = 0;
    switch (m_phase) {
    case Phase::Signature:
        // For local and central headers these 4 bytes stay in m_record, so the field positions
        // used later count from the signature.
        used = take(4, data, size);
        if (m_record.size() == 4)
            onSignature();
        return used;
    case Phase::Header: {
        // The length becomes known in two stages. With a 5-byte name and a 9-byte extra field,
        // `want` is 30 until the fixed part is held, then 44.
        const std::size_t want =
            m_record.size() < zr::s_localHeaderSize
                ? zr::s_localHeaderSize
                : zr::s_localHeaderSize + zr::readLe16(&m_record[26]) + zr::readLe16(&m_record[28]);
        used = take(want, data, size);
        // Holding 30 bytes completes the header only if both lengths are zero, which the 4 bytes
        // at 26 show in one read. Without that second case such a header would never advance.
        if (m_record.size() == want && want > zr::s_localHeaderSize)
            onHeader();
        else if (m_record.size() == want && zr::readLe32(&m_record[26]) == 0)
            onHeader(); // neither name nor extra field
        return used;
    }
    case Phase::Data:
        return onData(data, size);
    case Phase::Descriptor: {
        // The first 8 bytes and the CRC of the unpacked data decide the full length, which is at
        // least 12, so `want` above 8 marks the second stage. A descriptor with signature and
        // 4-byte sizes goes from 8 to 16.
        const std::size_t want =
            m_record.size() < 8 ? 8 : zr::descriptorLength(m_record.data(), m_crc, m_header.zip64);
        used = take(want, data, size);
        if (m_record.size() == want && want > 8)
            onDescriptor();
        return used;
    }
    case Phase::Central:
        return onCentralBytes(data, size);
    case Phase::Kept:
        return keep(data, size) ? size : 0;
    case Phase::Finished:
        fail(ZipStreamFailure::Malformed, "write after finish");
        return 0;
    }
    return 0;
}

// Picks the next phase from the signature and from what came before. Once m_inDirectory is set,
// anything but another central header is kept, which is how the end records reach m_kept.
bool ZipStreamExtractor::State::onSignature() {
    const std::uint32_t signature = zr::readLe32(m_record.data());
    if (signature == zr::LocalHeaderSignature && !m_inDirectory) {
        m_entryOffset = m_recordStart;
        m_phase = Phase::Header;
        return true;
    }
    // Once, at the first record after the entries (the pool is idle from there on).
    if (signature != zr::LocalHeaderSignature && !m_inDirectory && !drained())
        return false;
    if (signature == zr::CentralHeaderSignature && !m_deferred && !m_prefixed && !m_replaying) {
        // Checked header by header as it arrives: nothing of it is kept.
        if (!m_inDirectory)
            m_directoryFrom = m_recordStart;
        m_inDirectory = true;
        m_phase = Phase::Central;
        return true;
    }
    if (m_inDirectory || signature == zr::CentralHeaderSignature ||
        signature == zr::Zip64EndSignature || signature == zr::EndSignature) {
        if (!m_inDirectory)
            m_directoryFrom = m_recordStart; // none: an archive without entries
        m_keptFrom = m_recordStart;
        m_phase = Phase::Kept;
        std::vector<unsigned char> first;
        // The signature already taken must open the kept bytes, so that m_kept begins at the
        // position m_keptFrom names. The swap also leaves m_record empty.
        first.swap(m_record);
        return keep(first.data(), first.size());
    }
    // Applies to the very first bytes of the stream. An unknown signature further on falls through
    // to the failure below.
    if (m_recordStart == 0 && !m_replaying && m_limits.dataBeforeEntries) {
        // Data before the first entry (a stub): only the central directory tells where the
        // archive starts, so everything is kept for finish().
        m_prefixed = m_deferred = true;
        m_keptFrom = 0;
        m_phase = Phase::Kept;
        std::vector<unsigned char> first;
        first.swap(m_record);
        return keep(first.data(), first.size());
    }
    return fail(ZipStreamFailure::Malformed,
                "local header at offset " + std::to_string(m_recordStart));
}

std::size_t ZipStreamExtractor::State::onCentralBytes(const unsigned char* data, std::size_t size) {
    const auto wholeLength = [this] {
        return zr::s_centralHeaderSize + zr::readLe16(&m_record[28]) + zr::readLe16(&m_record[30]) +
               zr::readLe16(&m_record[32]);
    };
    const std::size_t want =
        m_record.size() < zr::s_centralHeaderSize ? zr::s_centralHeaderSize : wholeLength();
    const std::size_t used = take(want, data, size);
    // The order matters: wholeLength() reads up to byte 33, which the first test guarantees are
    // there. A header with a 5-byte name alone returns here at 46 bytes and completes at 51; one
    // without variable parts goes straight on.
    if (m_record.size() < want || m_record.size() < wholeLength())
        return used;
    std::size_t length = 0;
    const ZipResult<zr::CentralRead> read =
        zr::readCentralEntry(m_record.data(), m_record.size(), m_centralEntry, length);
    if (!read || read.value() != zr::CentralRead::Entry) {
        fail(ZipStreamFailure::CentralDirectory, read ? std::string() : read.cause());
        return 0;
    }
    m_directoryBytes += length;
    ++m_listed;
    if (!listEntry(m_centralEntry))
        return 0;
    // An empty m_record makes the next take() note a new start. m_inDirectory stays set, so a
    // local header can no longer begin an entry.
    m_record.clear();
    m_phase = Phase::Signature;
    return used;
}

bool ZipStreamExtractor::State::onHeader() {
    m_header = zr::readLocalHeader(m_record.data());
    const unsigned char* name = m_record.data() + zr::s_localHeaderSize;
    m_name.assign(reinterpret_cast<const char*>(name), m_header.nameLength);
    // Must run before beginEntry(), which takes the sizes in m_header as limits.
    if (!zr::applyLocalZip64(name + m_header.nameLength, m_header.extraLength, m_header))
        return fail(ZipStreamFailure::Malformed, "Zip64 extra field of " + entryText(m_name));
    m_localModified = zr::extraTime(name + m_header.nameLength, m_header.extraLength);
    // The raw header is set aside because onDescriptor() may have to put it back in front of the
    // kept bytes. m_record has to be empty for a descriptor to be gathered.
    m_headerBytes.swap(m_record);
    m_record.clear();
    return beginEntry();
}

// Refuses what it can before a file or folder is made, then settles the size limits and whether
// they are known. A deflated entry with a descriptor leaves both unknown; its end comes from the
// inflater.
bool ZipStreamExtractor::State::beginEntry() {
    const zr::LocalHeader& h = m_header;
    if (h.flags & (zr::EncryptedFlag | zr::StrongEncryptionFlag | zr::MaskedHeaderFlag))
        return fail(ZipStreamFailure::Unsupported, "decryption of " + entryText(m_name));
    if (h.method != zr::StoredMethod && h.method != zr::DeflatedMethod)
        return fail(ZipStreamFailure::Unsupported,
                    "method " + std::to_string(h.method) + " of " + entryText(m_name));
    ZipResult<std::string> pathName = entryPathName(m_name, h.flags);
    if (!pathName)
        return fail(pathName.kind(), pathName.cause());
    m_pathName = std::move(pathName.value());
    const bool descriptor = h.flags & zr::DescriptorFlag;
    m_folder = !m_name.empty() && m_name.back() == '/';
    m_compressed = m_uncompressed = 0;
    m_crc = 0;
    m_probingEmpty = false;
    m_compressedLimit = h.compressedSize;
    m_uncompressedLimit = h.uncompressedSize;
    m_compressedKnown = !descriptor;
    m_uncompressedKnown = !descriptor;
    // Stored data has no end mark, so its length must come from elsewhere: the central directory
    // when replaying, otherwise a nonzero size in the local header. With 500 there, 500 bytes are
    // copied and the descriptor is read after them.
    if (h.method == zr::StoredMethod && descriptor) {
        if (m_replaying) {
            const auto found = m_central.find(m_entryOffset);
            if (found == m_central.end())
                return fail(ZipStreamFailure::CentralDirectory,
                            "central directory entry of " + entryText(m_name));
            m_compressedLimit = m_uncompressedLimit = found->second->compressedSize;
        } else if (h.compressedSize == 0) {
            // Either an empty entry, then its descriptor follows at once, or one whose end
            // only the central directory tells.
            m_probingEmpty = true;
            m_phase = Phase::Descriptor;
            return true;
        }
        m_compressedKnown = m_uncompressedKnown = true;
        // Zero counts as not given. Any other value must equal the compressed size, as stored data
        // has a single length.
        if (h.uncompressedSize != 0 && h.uncompressedSize != m_compressedLimit)
            return fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_name));
        m_uncompressedLimit = m_compressedLimit;
    }
    if (h.method == zr::StoredMethod && m_compressedLimit != m_uncompressedLimit)
        return fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_name));
    const bool pooled =
        m_pool && !m_replaying && !descriptor && !m_folder && m_uncompressedLimit > 0;
    // An entry unpacked here waits for those on the pool: were one of them to fail, the
    // unpacking would have stopped before this one.
    if (m_pool && !pooled && !m_folder && !drained())
        return false;
    // Has to come before beginPooled(), which moves m_file and copies m_path.
    if (!openTarget())
        return false;
    if (pooled)
        return beginPooled();
    if (h.method == zr::DeflatedMethod) {
        // Negative window bits select raw deflate, since zip entries carry no zlib header. One
        // inflater serves successive entries; inflateReset keeps its settings and memory.
        const int result =
            m_inflaterReady ? inflateReset(&m_inflater) : inflateInit2(&m_inflater, -MAX_WBITS);
        if (result != Z_OK)
            return fail(ZipStreamFailure::Inflate, "inflateInit of " + entryText(m_name));
        m_inflaterReady = true;
    }
    m_phase = Phase::Data;
    // Ended at once: if this is the last entry, no further byte may arrive to trigger onData().
    if (h.method == zr::StoredMethod && m_compressedLimit == 0)
        return endData();
    return true;
}

// Adds the name once for an entry, at the position its record will take in m_records; check()
// looks the name up by that index.
bool ZipStreamExtractor::State::openTarget() {
    if (ZipOutcome added = m_names.add(m_pathName, m_folder); !added)
        return fail(added.kind(), added.cause());
    ZipResult<std::string> path =
        m_folder ? m_target.prepareFolder(m_pathName) : m_target.prepareFile(m_pathName);
    if (!path)
        return fail(path.kind(), path.cause());
    m_path = std::move(path.value());
    if (m_folder)
        return true;
    m_written = false;
    // An empty entry, or one of a size yet unknown, is made at its first byte: an empty one
    // may yet turn out to be a folder.
    return !(m_uncompressedKnown && m_uncompressedLimit > 0) || openFileOnce();
}

bool ZipStreamExtractor::State::openFileOnce() {
    if (m_file)
        return true;
    m_file = openFile(m_path, "wb");
    if (!m_file)
        return fail(ZipStreamFailure::Write,
                    "open <" + m_path + "> (" + std::strerror(errno) + ")");
    m_written = true;
    // The index of the record still to come, by which removeAfter() recognises a file without one.
    m_openedIndex = m_records.size();
    return true;
}

std::size_t ZipStreamExtractor::State::onData(const unsigned char* data, std::size_t size) {
    if (m_pooled)
        return onPooledData(data, size);
    if (m_header.method == zr::DeflatedMethod)
        return inflateSome(data, size);
    // Stops at the entry's end, leaving the rest of the piece for the next record.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, m_compressedLimit - m_compressed));
    if (!output(data, count))
        return 0;
    m_compressed += count;
    if (m_compressed == m_compressedLimit)
        endData();
    return count;
}

std::size_t ZipStreamExtractor::State::inflateSome(const unsigned char* data, std::size_t size) {
    // zlib counts input in an unsigned int, so a larger piece is consumed over several steps.
    std::uint64_t available = std::min<std::uint64_t>(size, UINT_MAX);
    if (m_compressedKnown)
        available = std::min(available, m_compressedLimit - m_compressed);
    m_inflater.next_in = const_cast<unsigned char*>(data);
    m_inflater.avail_in = static_cast<uInt>(available);
    int result = Z_OK;
    // Goes on while input remains or the output buffer came back full, since the inflater may then
    // hold more output even with no input left.
    do {
        m_inflater.next_out = m_output.data();
        m_inflater.avail_out = static_cast<uInt>(m_output.size());
        result = inflate(&m_inflater, Z_NO_FLUSH);
        const std::size_t produced = m_output.size() - m_inflater.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            fail(ZipStreamFailure::Inflate, "inflate of " + entryText(m_name));
            return 0;
        }
        if (produced > 0 && !output(m_output.data(), produced))
            return 0;
        // Z_BUF_ERROR without output means that more input is needed; the next piece continues
        // from the same inflater state.
        if (result == Z_STREAM_END || (result == Z_BUF_ERROR && produced == 0))
            break;
    } while (m_inflater.avail_in > 0 || m_inflater.avail_out == 0);
    // Input beyond the end of the deflate stream is not counted. With 4096 available and 96 left
    // over, 4000 are used and the 96 go to the descriptor or next header.
    const std::size_t used = static_cast<std::size_t>(available - m_inflater.avail_in);
    m_compressed += used;
    // Using up the declared size without reaching the stream's end is a failure. A stream that
    // ends too early gets past this point and is caught by check() comparing m_compressed.
    if (result == Z_STREAM_END)
        endData();
    else if (m_compressedKnown && m_compressed == m_compressedLimit)
        fail(ZipStreamFailure::SizeMismatch, "compressed size check of " + entryText(m_name));
    return used;
}

bool ZipStreamExtractor::State::output(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return true;
    if (m_folder)
        return fail(ZipStreamFailure::Malformed, "folder " + entryText(m_name) + " holding data");
    // m_uncompressed never exceeds a known limit, so the subtraction cannot wrap, whereas a sum
    // might. Testing first keeps excess bytes off the disk.
    if (m_uncompressedKnown && size > m_uncompressedLimit - m_uncompressed)
        return fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_name));
    m_uncompressed += size;
    m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, data, size));
    if (!openFileOnce())
        return false;
    if (ZipOutcome kept = m_target.keepReserve(size, unpackedTotal()); !kept)
        return fail(kept.kind(), kept.cause());
    if (std::fwrite(data, 1, size, m_file.get()) != size)
        return fail(ZipStreamFailure::Write, writeText());
    unpackedBytes += size;
    return true;
}

// What a failed write names: the file and the system's reason (a full disk says so).
std::string ZipStreamExtractor::State::writeText() const {
    return "write <" + m_path + "> (" + std::strerror(errno) + ")";
}

// Closes the file before the sizes and CRC are judged. m_file may be empty here, as an entry
// without output may have opened none.
bool ZipStreamExtractor::State::endData() {
    if (m_file) {
        std::FILE* file = m_file.release();
        const bool flushed = std::fflush(file) == 0;
        // fclose comes first in the condition so that the file is closed even when the flush
        // failed.
        if (std::fclose(file) != 0 || !flushed)
            return fail(ZipStreamFailure::Write, writeText());
    }
    if (m_header.flags & zr::DescriptorFlag) {
        m_phase = Phase::Descriptor;
        return true;
    }
    return check(m_header.crc, m_header.compressedSize, m_header.uncompressedSize);
}

bool ZipStreamExtractor::State::onDescriptor() {
    const zr::DataDescriptor d = zr::readDataDescriptor(m_record.data(), m_crc, m_header.zip64);
    if (!m_probingEmpty)
        return check(d.crc, d.compressedSize, d.uncompressedSize);
    // An all-zero descriptor directly after the header means an empty entry. Its target was not
    // opened in beginEntry(), so that is done now.
    if (d.crc == 0 && d.compressedSize == 0 && d.uncompressedSize == 0 && !m_replaying) {
        m_compressedLimit = m_uncompressedLimit = 0;
        m_compressedKnown = m_uncompressedKnown = true;
        // endData() sets the phase to Descriptor again because of the flag; the check() below
        // moves it on to Signature.
        if (!openTarget() || !endData())
            return false;
        return check(d.crc, d.compressedSize, d.uncompressedSize);
    }
    // Undelimitable: keep everything from its local header on for finish().
    m_deferred = true;
    m_keptFrom = m_entryOffset;
    m_phase = Phase::Kept;
    std::vector<unsigned char> header, descriptor;
    header.swap(m_headerBytes);
    descriptor.swap(m_record);
    // What was read as a descriptor is really the start of the entry's data. Header first, then
    // these bytes, restores the stream's order from m_entryOffset.
    return keep(header.data(), header.size()) && keep(descriptor.data(), descriptor.size());
}

// Ends an entry: compares what was counted with what was declared, then files the record. For a
// pooled entry the values are equal beforehand.
bool ZipStreamExtractor::State::check(std::uint32_t crc, std::uint64_t compressedSize,
                                      std::uint64_t uncompressedSize) {
    if (m_crc != crc)
        return fail(ZipStreamFailure::CrcMismatch, "CRC check of " + entryText(m_name));
    if (m_compressed != compressedSize || m_uncompressed != uncompressedSize)
        return fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_name));
    EntryRecord record;
    record.offset = m_entryOffset;
    record.compressedSize = m_compressed;
    record.uncompressedSize = m_uncompressed;
    record.crc = m_crc;
    record.method = m_header.method;
    record.dosDate = m_header.dosDate;
    record.dosTime = m_header.dosTime;
    record.marks = (m_folder ? s_folder : 0) | (m_written ? s_written : 0) |
                   ((m_header.flags & s_utf8NameFlag) ? s_utf8Name : 0);
    if (m_localModified) {
        record.modified = *m_localModified;
        record.marks |= s_hasModified;
    }
    const std::size_t index = m_records.size();
    // The raw name is stored separately only where it differs from the path in m_names, which
    // spares a second copy for the others.
    if (m_names.path(index) != m_name) {
        record.marks |= s_otherName;
        m_otherNames.emplace_back(index, m_name);
    }
    m_records.push_back(record);
    m_record.clear();
    m_phase = Phase::Signature;
    return true;
}

bool ZipStreamExtractor::State::keep(const unsigned char* data, std::size_t size) {
    // m_kept never grows past maxKept, so the subtraction cannot wrap. A piece that would exceed
    // the limit is refused whole.
    if (size > m_limits.maxKept - m_kept.size())
        return fail(ZipStreamFailure::TooLarge,
                    "keeping more than " + std::to_string(m_limits.maxKept) + " bytes");
    m_kept.insert(m_kept.end(), data, data + size);
    return true;
}

ZipStreamExtractor::ZipStreamExtractor(std::string destination, ZipStreamLimits limits)
    : m_state(std::make_unique<State>(std::move(destination), limits)) {}

ZipStreamExtractor::~ZipStreamExtractor() = default;

// After a failure feed() skips its loop and returns false without looking at the data.
bool ZipStreamExtractor::write(const void* data, std::size_t size) {
    return m_state->feed(static_cast<const unsigned char*>(data), size);
}

ZipStreamResult ZipStreamExtractor::finish() {
    return m_state->finish();
}

ZipStreamResult ZipStreamExtractor::finishRecords() {
    return m_state->finishRecords();
}

std::vector<ZipStreamEntry> ZipStreamExtractor::entries() const {
    return m_state->unpacked();
}

const ZipStreamResult& ZipStreamExtractor::status() const {
    return m_state->status;
}

bool ZipStreamExtractor::catchUp() {
    return m_state->drained();
}

ZipStreamFailure ZipStreamExtractor::workersFailure() const {
    return m_state->poolFailure();
}

std::uint64_t ZipStreamExtractor::bytesFed() const {
    return m_state->offset;
}

std::uint64_t ZipStreamExtractor::bytesUnpacked() const {
    return m_state->unpackedTotal();
}

// `chunk` must be above zero, or the loop never advances. Ten bytes in chunks of 4 are fed as 4, 4
// and 2; with no bytes it goes straight to finish().
ZipStreamResult unpackZipStream(const void* data, std::size_t size, std::size_t chunk,
                                const std::string& destination) {
    ZipStreamExtractor extractor(destination);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t at = 0; at < size; at += chunk) {
        if (!extractor.write(bytes + at, std::min(chunk, size - at)))
            return extractor.status();
    }
    return extractor.finish();
}
