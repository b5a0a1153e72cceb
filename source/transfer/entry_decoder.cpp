/*
 * Turns a zip entry's raw data into content and holds it to the declared size and CRC. The order
 * is restart (or the constructor), feed for the raw pieces in sequence, then finish, which alone
 * confirms a whole entry. Stored data goes straight to deliver and deflated data passes through
 * inflate first, so both are counted at one point. The first failure is kept and blocks feed and
 * finish until restart clears it.
 */
#include "transfer/entry_decoder.h"

namespace {

// Inflated data leaves in blocks of this size (ZipTask writes in 128 KiB blocks too).
constexpr std::size_t s_outputBlock = 1 << 17;

} // namespace

EntryDecoder::EntryDecoder(int method, std::uint64_t declaredSize, unsigned long declaredCrc) {
    restart(method, declaredSize, declaredCrc);
}

EntryDecoder::~EntryDecoder() {
    if (m_inflating)
        inflateEnd(&m_stream);
}

void EntryDecoder::restart(int method, std::uint64_t declaredSize, unsigned long declaredCrc) {
    m_deflated = method == Z_DEFLATED;
    m_ready = false;
    m_ended = false;
    m_declaredSize = declaredSize;
    m_declaredCrc = declaredCrc;
    m_size = 0;
    m_crc = crc32(0L, Z_NULL, 0);
    m_failure.clear();
    if (method != 0 && method != Z_DEFLATED) {
        m_failure = "compression method " + std::to_string(method);
        return;
    }
    // A stored entry leaves an earlier zlib state untouched; the next deflated entry resets it
    // here.
    if (m_deflated) {
        // Raw deflate: zip entries carry no zlib header. A reset keeps zlib's window.
        if (m_inflating && inflateReset(&m_stream) != Z_OK) {
            m_failure = "inflateReset";
            return;
        }
        if (!m_inflating && inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) {
            m_failure = "inflateInit2";
            return;
        }
        m_inflating = true;
    }
    m_ready = true;
}

bool EntryDecoder::fail(std::string why) {
    if (m_failure.empty())
        m_failure = std::move(why);
    return false;
}

bool EntryDecoder::deliver(const unsigned char* data, std::size_t length, const Sink& sink) {
    // m_size never exceeds m_declaredSize, so the subtraction cannot wrap. With 100 declared and
    // 90 delivered, a block of 11 is refused whole.
    if (length > m_declaredSize - m_size)
        return fail("content past the declared " + std::to_string(m_declaredSize) + " bytes");
    m_size += length;
    m_crc = crc32(m_crc, data, static_cast<uInt>(length));
    return sink(data, length) || fail("write");
}

bool EntryDecoder::feed(const unsigned char* data, std::size_t length, const Sink& sink) {
    if (!m_ready || !m_failure.empty())
        return false;
    if (!m_deflated)
        return deliver(data, length, sink);
    if (m_ended)
        return length == 0 || fail("data after the end of the deflated stream");
    m_stream.next_in = const_cast<unsigned char*>(data);
    m_stream.avail_in = static_cast<uInt>(length);
    if (!m_output)
        m_output.reset(new unsigned char[s_outputBlock]);
    unsigned char* const out = m_output.get();
    // A full output block may mean zlib holds more, so the loop goes on even with the input used
    // up. If nothing was left, that extra pass gives Z_BUF_ERROR with no input, which ends the
    // loop without failing.
    do {
        m_stream.next_out = out;
        m_stream.avail_out = s_outputBlock;
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return fail("inflate");
        const std::size_t produced = s_outputBlock - m_stream.avail_out;
        if (produced > 0 && !deliver(out, produced, sink))
            return false;
        if (result == Z_STREAM_END) {
            m_ended = true;
            return m_stream.avail_in == 0 || fail("data after the end of the deflated stream");
        }
        if (result == Z_BUF_ERROR) {
            if (m_stream.avail_in == 0)
                break; // needs more input
            // Input remains but nothing moved, so another pass could not get further.
            if (produced == 0)
                return fail("inflate");
        }
    } while (m_stream.avail_in > 0 || m_stream.avail_out == 0);
    return true;
}

bool EntryDecoder::finish() {
    if (!m_ready || !m_failure.empty())
        return false;
    // An empty entry may be stored without any deflated data at all.
    if (m_deflated && !m_ended && !(m_size == 0 && m_stream.total_in == 0))
        return fail("deflated stream cut short");
    // deliver has already refused any surplus, so a difference here means too little content.
    if (m_size != m_declaredSize)
        return fail("content shorter than the declared " + std::to_string(m_declaredSize) +
                    " bytes");
    if (m_crc != m_declaredCrc)
        return fail("CRC");
    return true;
}
