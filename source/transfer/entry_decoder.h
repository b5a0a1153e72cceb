// The content of one zip entry from its raw (stored or deflated) data, held to the size and
// CRC that the archive declares. Used by ZipTask on the extracting thread; nothing here
// prints or throws.
//
// minizip's own reading stops an entry silently at its declared size, so data that inflates
// to more (a zip bomb with a forged size and CRC) would pass, cut short. Reading the raw data
// and inflating it here lets the surplus be seen and refused.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class EntryDecoder {
public:
    // Receives each piece of content; false stops the decoding (a failed write).
    using Sink = std::function<bool(const unsigned char* data, std::size_t length)>;

    // `method` as the archive names it: 0 (stored) and Z_DEFLATED are known.
    EntryDecoder(int method, std::uint64_t declaredSize, unsigned long declaredCrc);
    ~EntryDecoder();

    // Starts over for another entry, as if newly made with these arguments, but keeps
    // zlib's state and the output block: an archive of many small files allocates them
    // once, not per entry.
    void restart(int method, std::uint64_t declaredSize, unsigned long declaredCrc);
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // False for an unknown method or when zlib could not be set up (see failure()).
    [[nodiscard]] bool ready() const { return m_ready; }

    // Decodes the next raw bytes into `sink`. False when the data is damaged, runs on past
    // the end of the deflated stream, or would exceed the declared size (nothing beyond it
    // reaches the sink), or when the sink stopped.
    [[nodiscard]] bool feed(const unsigned char* data, std::size_t length, const Sink& sink);

    // After the last raw byte: true when the content is whole (the deflated stream ended,
    // the size and the CRC are the declared ones).
    [[nodiscard]] bool finish();

    // What went wrong, for a report line; empty while nothing did.
    const std::string& failure() const { return m_failure; }

private:
    [[nodiscard]] bool deliver(const unsigned char* data, std::size_t length, const Sink& sink);
    [[nodiscard]] bool fail(std::string why);

    bool m_deflated = false;
    bool m_ready = false;
    bool m_ended = false;
    std::uint64_t m_declaredSize = 0;
    unsigned long m_declaredCrc = 0;
    std::uint64_t m_size = 0;
    unsigned long m_crc = 0;
    bool m_inflating = false; // m_stream is set up for inflating
    z_stream m_stream{};
    std::unique_ptr<unsigned char[]> m_output; // made at the first deflated block
    std::string m_failure;
};
