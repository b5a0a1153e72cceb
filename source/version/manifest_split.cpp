#include "version/manifest_split.h"

#include "task/work_pool.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// TinyXML's own primitives, so that every step the split takes is the parser's.
struct TinyAccess : TiXmlElement {
    TinyAccess() : TiXmlElement("") {}
    using TiXmlBase::IsAlpha;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
    using TiXmlNode::Identify;
};

constexpr std::size_t kPiecesPerWorker = 512; // children scanned before each further thread
constexpr std::size_t kClaim = 256;           // children a worker takes at a time

struct Piece {
    const char* begin; // the child's "<"
    const char* end;   // just past its last ">", as scanned
};

bool startsWith(const char* at, const char* end, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return static_cast<std::size_t>(end - at) >= length && std::memcmp(at, prefix, length) == 0;
}

const char* find(const char* from, const char* end, char c) {
    return from >= end ? nullptr
                       : static_cast<const char*>(std::memchr(from, c, std::size_t(end - from)));
}

const char* find(const char* from, const char* end, const char* text) {
    if (from >= end)
        return nullptr;
    const char* at = std::search(from, end, text, text + std::strlen(text));
    return at == end ? nullptr : at;
}

// The ">" that ends the tag whose name starts at `from`; one inside a quoted value belongs to it.
const char* tagEnd(const char* from, const char* end) {
    for (const char* at = from; at < end; ++at) {
        if (*at == '"' || *at == '\'') {
            at = find(at + 1, end, *at);
            if (at == nullptr)
                return nullptr;
        } else if (*at == '>') {
            return at;
        }
    }
    return nullptr;
}

bool nameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Just past the end of the element starting at `at`, as its markup says; nullptr when the
// scan is unsure (the parse decides then).
const char* elementEnd(const char* at, const char* end) {
    int depth = 0;
    while ((at = find(at, end, '<')) != nullptr) {
        const char* close = nullptr;
        if (startsWith(at, end, "<!--")) {
            close = find(at + 4, end, "-->");
            close = close ? close + 2 : nullptr;
        } else if (startsWith(at, end, "<![CDATA[")) {
            close = find(at + 9, end, "]]>");
            close = close ? close + 2 : nullptr;
        } else if (startsWith(at, end, "<?")) {
            return nullptr;
        } else if (startsWith(at, end, "<!") || (!startsWith(at, end, "</") && !nameStart(at[1]))) {
            close = find(at + 1, end, '>');
        } else {
            const bool closing = at[1] == '/';
            close = closing ? find(at + 2, end, '>') : tagEnd(at + 1, end);
            if (close == nullptr)
                return nullptr;
            if (closing)
                --depth;
            else if (close[-1] != '/')
                ++depth;
            if (depth <= 0)
                return depth == 0 ? close + 1 : nullptr;
        }
        if (close == nullptr)
            return nullptr;
        at = close + 1;
    }
    return nullptr;
}

// The encoding a declaration sets for what follows, as the document parser decides it.
TiXmlEncoding declaredEncoding(const TiXmlDeclaration& declaration) {
    const char* encoding = declaration.Encoding();
    if (*encoding == '\0' ||
        TinyAccess::StringEqual(encoding, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
        TinyAccess::StringEqual(encoding, "UTF8", true, TIXML_ENCODING_UNKNOWN))
        return TIXML_ENCODING_UTF8;
    return TIXML_ENCODING_LEGACY;
}

// Parses the children handed to it, each on its own, while the caller scans on: batches of
// kClaim go to up to work_pool::kMaxWorkers - 1 threads, started once the document proves large;
// the caller parses what is left when it finishes. A child that does not end where it was scanned
// to end, or does not parse, fails the whole.
class PieceParser {
public:
    explicit PieceParser(TiXmlEncoding encoding) : m_encoding(encoding) {}
    ~PieceParser() {
        m_failed = true; // when not finished: what is still queued is not parsed
        stop();
    }

    void add(const Piece& piece) {
        m_open.push_back(piece);
        if (m_open.size() < kClaim)
            return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_batches.push_back({std::move(m_open), {}});
            m_pending.push_back(m_batches.size() - 1);
            wake = m_idle > 0; // a wake-up costs the scan a system call
        }
        m_open.clear();
        if (wake)
            m_wake.notify_one();
        if (m_batches.size() * kClaim >= kPiecesPerWorker * (m_threads.size() + 1) &&
            m_threads.size() + 1 < workerLimit())
            m_threads.emplace_back([this] { work(); });
    }

    // Every child's record, in document order; false when one failed.
    [[nodiscard]] bool finish(std::vector<ManifestElement>& out) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_open.empty()) {
                m_batches.push_back({std::move(m_open), {}});
                m_pending.push_back(m_batches.size() - 1);
            }
            m_done = true;
        }
        m_wake.notify_all();
        work();
        stop();
        if (m_failed)
            return false;
        std::size_t count = 0;
        for (const Batch& batch : m_batches)
            count += batch.records.size();
        out.reserve(count);
        for (Batch& batch : m_batches)
            std::move(batch.records.begin(), batch.records.end(), std::back_inserter(out));
        return true;
    }

private:
    struct Batch {
        std::vector<Piece> pieces;
        std::vector<ManifestElement> records;
    };

    const TiXmlEncoding m_encoding;
    std::vector<Piece> m_open; // the caller's batch being filled
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Batch> m_batches;        // under m_mutex; elements stay where they are
    std::vector<std::size_t> m_pending; // under m_mutex: batches nobody took yet
    bool m_done = false;                // under m_mutex
    std::size_t m_idle = 0;             // under m_mutex: workers waiting for a batch
    std::atomic<bool> m_failed{false};
    std::vector<std::thread> m_threads;

    static std::size_t workerLimit() { return work_pool::workersFor(work_pool::kMaxWorkers, 1); }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    // Takes batches until none is left and no more come.
    void work() {
        TiXmlDocument scratch;
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [this] { return !m_pending.empty() || m_done; });
                --m_idle;
                if (m_pending.empty())
                    return;
                batch = &m_batches[m_pending.back()];
                m_pending.pop_back();
            }
            if (!m_failed && !parse(*batch, scratch))
                m_failed = true;
        }
    }

    bool parse(Batch& batch, TiXmlDocument& scratch) const {
        batch.records.reserve(batch.pieces.size());
        for (const Piece& piece : batch.pieces) {
            scratch.Clear();
            scratch.ClearError();
            auto* element = new TiXmlElement("");
            scratch.LinkEndChild(element);
            if (element->Parse(piece.begin, nullptr, m_encoding) != piece.end || scratch.Error())
                return false;
            batch.records.push_back(ManifestElement::of(*element));
        }
        return true;
    }
};

class Splitter {
public:
    explicit Splitter(const char* end) : m_end(end), m_access(new TinyAccess) {
        m_scratch.LinkEndChild(m_access);
    }

    // The document from `p`, as TiXmlDocument::Parse walks its top level.
    std::optional<SplitManifest> document(const char* p) {
        if (*p == '\0')
            return std::nullopt;
        const auto* lead = reinterpret_cast<const unsigned char*>(p);
        if (lead[0] == 0xEF && lead[1] == 0xBB && lead[2] == 0xBF) // UTF-8's byte order mark
            m_encoding = TIXML_ENCODING_UTF8;
        std::optional<SplitManifest> split;
        p = TinyAccess::SkipWhiteSpace(p, m_encoding);
        while (p != nullptr && *p != '\0') {
            std::unique_ptr<TiXmlNode> node(m_access->Identify(p, m_encoding));
            if (!node)
                break;
            if (!split && node->ToElement() != nullptr) {
                split.emplace();
                p = root(p, *split);
                if (p == nullptr)
                    return std::nullopt;
            } else {
                p = node->Parse(p, nullptr, m_encoding);
                if (p == nullptr || m_scratch.Error())
                    return std::nullopt;
                if (m_encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration() != nullptr)
                    m_encoding = declaredEncoding(*node->ToDeclaration());
            }
            p = TinyAccess::SkipWhiteSpace(p, m_encoding);
        }
        return split;
    }

private:
    const char* m_end;
    TiXmlDocument m_scratch;
    TinyAccess* m_access; // owned by m_scratch; the parent of every node it identifies
    TiXmlEncoding m_encoding = TIXML_ENCODING_UNKNOWN;

    // The first top-level element at `p`, which must be "root": its start tag parsed as an empty
    // element, its content node by node. Just past its end tag; nullptr when not split exactly.
    const char* root(const char* p, SplitManifest& split) {
        const char* close = tagEnd(p + 1, m_end);
        if (close == nullptr)
            return nullptr;
        const bool empty = close[-1] == '/';
        std::string tag(p, empty ? close + 1 : close);
        if (!empty)
            tag += "/>";
        TiXmlDocument scratch;
        auto* element = new TiXmlElement("");
        scratch.LinkEndChild(element);
        if (element->Parse(tag.c_str(), nullptr, m_encoding) != tag.c_str() + tag.size() ||
            scratch.Error() || element->ValueStr() != "root")
            return nullptr;
        split.root = ManifestElement::withoutChildren(*element);
        return empty ? close + 1 : content(close + 1, split);
    }

    // The root's content from `p` up to and past "</root>", as TiXmlElement reads its value.
    const char* content(const char* p, SplitManifest& split) {
        PieceParser parser(m_encoding);
        for (;;) {
            p = TinyAccess::SkipWhiteSpace(p, m_encoding);
            if (p == nullptr || *p != '<')
                return nullptr; // text, or no end: the whole parse decides
            if (TinyAccess::StringEqual(p, "</", false, m_encoding))
                break;
            // What Identify takes for an element, without making a node for it.
            if (TinyAccess::IsAlpha(static_cast<unsigned char>(p[1]), m_encoding) || p[1] == '_') {
                const char* end = elementEnd(p, m_end);
                if (end == nullptr)
                    return nullptr;
                parser.add({p, end});
                p = end;
                continue;
            }
            std::unique_ptr<TiXmlNode> node(m_access->Identify(p, m_encoding));
            if (!node)
                return nullptr;
            p = node->Parse(p, nullptr, m_encoding);
            if (p == nullptr || m_scratch.Error())
                return nullptr;
        }
        if (!TinyAccess::StringEqual(p, "</root", false, m_encoding))
            return nullptr;
        p = TinyAccess::SkipWhiteSpace(p + 6, m_encoding);
        if (p == nullptr || *p != '>')
            return nullptr;
        if (!parser.finish(split.children))
            return nullptr;
        return p + 1;
    }
};

} // namespace

std::optional<SplitManifest> splitManifest(const std::string& text) {
    // The parser reads up to the first NUL.
    const char* begin = text.c_str();
    return Splitter(begin + std::strlen(begin)).document(begin);
}
