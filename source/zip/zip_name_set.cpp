#include "zip/zip_name_set.h"

#include <cstring>

namespace {

constexpr std::uint64_t s_fnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t s_fnvPrime = 0x100000001b3ull;
constexpr std::uint32_t s_rawByte = 0x110000; // above every code point: a byte of no UTF-8
constexpr unsigned s_usedMark = 1, s_fileMark = 2, s_folderMark = 4;
constexpr unsigned s_lengthBits = 18; // three bytes per byte of a 65,535-byte name
constexpr std::uint64_t s_maxStart = (std::uint64_t(1) << 40) - 1;
constexpr std::size_t s_firstSlots = 1024;

// The lower-case twin of an upper-case letter of the alphabets that Windows folds most
// often (Latin, Greek, Cyrillic); other code points stay.
char32_t lowerCase(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7) ||
        (c >= 0x391 && c <= 0x3a9 && c != 0x3a2) || (c >= 0x410 && c <= 0x42f))
        return c + 32;
    if (c >= 0x400 && c <= 0x40f)
        return c + 80;
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177);
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e);
    if ((evenUpper && c % 2 == 0) || (oddUpper && c % 2 == 1))
        return c + 1;
    return c;
}

// The folded unit at `at` of text[..end) (a lower-cased code point, or a byte of another
// encoding as s_rawByte + byte) and the bytes it takes.
std::uint32_t foldedUnit(const char* text, std::size_t at, std::size_t end, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = lead < 0x80                   ? 1
             : lead >= 0xc2 && lead < 0xe0 ? 2
             : lead >= 0xe0 && lead < 0xf0 ? 3
                                           : 0;
    if (length == 0 || at + length > end) {
        length = 1;
        return s_rawByte + lead;
    }
    char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1f : 0x0f);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            length = 1;
            return s_rawByte + lead;
        }
        c = (c << 6) | (byte(at + i) & 0x3f);
    }
    return lowerCase(c);
}

// Appends the parts of `name` to `out`, joined by '/', with "." dropped and ".." applied
// (a name climbing out is the staging target's to refuse).
void appendParts(const std::string& name, std::string& out) {
    const std::size_t base = out.size();
    std::size_t partStart = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\')
            continue;
        const std::size_t length = i - partStart;
        const char* part = name.data() + partStart;
        partStart = i + 1;
        if (length == 0 || (length == 1 && part[0] == '.'))
            continue;
        if (length == 2 && part[0] == '.' && part[1] == '.') {
            const std::size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos || slash < base ? base : slash);
            continue;
        }
        if (out.size() > base)
            out.push_back('/');
        out.append(part, length);
    }
}

std::uint64_t mixed(std::uint64_t hash) { // spreads the hash over the table's low bits
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

} // namespace

std::uint64_t ZipNameSet::fnvStep(std::uint64_t hash, std::uint32_t unit) {
    for (int i = 0; i < 3; ++i)
        hash = (hash ^ ((unit >> (8 * i)) & 0xff)) * s_fnvPrime;
    return hash;
}

std::string ZipNameSet::path(std::size_t index) const {
    const std::uint64_t end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_paths.size();
    return m_paths.substr(m_starts[index], end - m_starts[index]);
}

bool ZipNameSet::sameFolded(const Slot& slot, std::uint64_t start, std::size_t length) const {
    const std::uint64_t otherStart = slot.place >> 24;
    const std::size_t otherEnd = otherStart + ((slot.place >> 6) & ((1u << s_lengthBits) - 1));
    const std::size_t end = start + length;
    std::size_t at = start, other = otherStart;
    while (at < end && other < otherEnd) {
        std::size_t used = 0, otherUsed = 0;
        if (foldedUnit(m_paths.data(), at, end, used) !=
            foldedUnit(m_paths.data(), other, otherEnd, otherUsed))
            return false;
        at += used;
        other += otherUsed;
    }
    return at == end && other == otherEnd;
}

void ZipNameSet::grow() {
    std::vector<Slot> old(m_slots.empty() ? s_firstSlots : m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.place == 0)
            continue;
        std::size_t at = mixed(slot.hash) & mask;
        while (m_slots[at].place != 0)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

ZipOutcome ZipNameSet::visit(std::uint64_t hash, std::uint64_t start, std::size_t length,
                             unsigned mark, const std::string& pathName) {
    if (2 * (m_used + 1) > m_slots.size())
        grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = mixed(hash) & mask;
    for (; m_slots[at].place != 0; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.hash != hash || !sameFolded(slot, start, length))
            continue;
        const std::uint64_t firstStart = slot.place >> 24;
        const std::size_t firstLength = (slot.place >> 6) & ((1u << s_lengthBits) - 1);
        if (firstLength != length ||
            std::memcmp(m_paths.data() + firstStart, m_paths.data() + start, length) != 0) {
            return ZipOutcome::failure(ZipStreamFailure::Duplicate,
                                       "names <" + m_paths.substr(firstStart, firstLength) +
                                           "> and <" + m_paths.substr(start, length) +
                                           "> differing only in case");
        }
        if (slot.place & mark)
            return ZipOutcome::failure(ZipStreamFailure::Duplicate,
                                       "entry <" + pathName + "> named twice");
        slot.place |= mark;
        return {};
    }
    m_slots[at] = {hash, (start << 24) | (std::uint64_t(length) << 6) | mark | s_usedMark};
    ++m_used;
    return {};
}

ZipOutcome ZipNameSet::add(const std::string& pathName, bool folder) {
    const std::uint64_t start = m_paths.size();
    appendParts(pathName, m_paths);
    const std::size_t length = m_paths.size() - start;
    if (start > s_maxStart || length >> s_lengthBits) {
        m_paths.resize(start);
        return ZipOutcome::failure(ZipStreamFailure::Duplicate,
                                   "names of more entries than can be told apart");
    }
    m_starts.push_back(start);
    const std::size_t end = start + length;
    std::uint64_t hash = s_fnvBasis;
    // Each folder on the way, then the whole path, once the hash has covered it.
    for (std::size_t at = start;;) {
        if (at == end || m_paths[at] == '/') {
            const bool whole = at == end;
            if (at > start || whole) {
                ZipOutcome visited =
                    visit(hash, start, at - start, whole ? (folder ? s_folderMark : s_fileMark) : 0,
                          pathName);
                if (!visited || whole)
                    return visited;
            }
        }
        std::size_t used = 0;
        hash = m_step(hash, foldedUnit(m_paths.data(), at, end, used));
        at += used;
    }
}
