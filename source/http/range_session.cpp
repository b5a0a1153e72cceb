#include "http/range_session.h"

#include "http/curl_share.h"
#include "http/header_field.h"
#include "http/multipart_ranges.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

using http_header::fieldValue;
using http_header::isField;

namespace {

enum class Answer {
    Pending, // no final response yet
    Whole,   // 200: the Range was ignored
    Single,  // 206 with one Content-Range
    Parts,   // 206 multipart/byteranges
    Other,   // any other status: libcurl's FAILONERROR ends it
};

// The state of one fetch, shared with libcurl's callbacks.
class Fetch {
public:
    Fetch(std::vector<ByteRange> ranges, std::optional<std::uint64_t> fileSize,
          const RangeSink& sink, ProgressCallback progress)
        : m_left(std::move(ranges)), m_fileSize(fileSize), m_sink(sink),
          m_progress(std::move(progress)) {
        for (const ByteRange& range : m_left)
            m_total += range.length();
    }

    bool done() const { return m_at == m_left.size(); }
    std::uint64_t delivered() const { return m_delivered; }
    // The ranges still missing, the first one shortened by what arrived of it.
    std::vector<ByteRange> remaining() const {
        return {m_left.begin() + static_cast<std::ptrdiff_t>(m_at), m_left.end()};
    }

    // The ranges of the next request: as many as fit into `maxHeader` when several may be
    // asked together, else the first one missing.
    std::vector<ByteRange> nextBatch(bool several, std::size_t maxHeader) const {
        std::vector<ByteRange> batch{m_left[m_at]};
        for (std::size_t i = m_at + 1; several && i < m_left.size(); ++i) {
            batch.push_back(m_left[i]);
            if (rangeHeaderValue(batch).size() > maxHeader) {
                batch.pop_back();
                break;
            }
        }
        return batch;
    }

    // One range from the first byte missing to the last asked: the gaps come along.
    std::vector<ByteRange> cover() const { return {{m_left[m_at].first, m_left.back().last}}; }

    // A request for `batch`, which holds the next `count` missing ranges, is sent: its answer
    // may carry the bytes from the batch's first to its last (a server may merge ranges) and
    // the multipart framing, no more.
    void beginRequest(const std::vector<ByteRange>& batch, std::size_t count) {
        m_batchEnd = m_at + count;
        m_budget = batch.back().last - batch.front().first + 1 + s_maxFraming;
    }

    void beginResponse() {
        m_answer = Answer::Pending;
        m_responseBytes = 0;
        m_complete = false;
        m_status = 0;
        m_contentType.clear();
        m_contentRange.clear();
        m_contentLength.reset();
        m_parts.reset();
    }

    // A header line; false ends the transfer (a whole body, or an answer that holds no range).
    bool headerLine(const std::string& line) {
        if (line.compare(0, 5, "HTTP/") == 0) {
            beginResponse();
            const std::size_t space = line.find(' ');
            m_status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
            return true;
        }
        if (isField(line, "content-type:"))
            m_contentType = fieldValue(line, 13);
        else if (isField(line, "content-range:"))
            m_contentRange = fieldValue(line, 14);
        else if (isField(line, "content-length:"))
            m_contentLength = std::strtoull(fieldValue(line, 15).c_str(), nullptr, 10);
        if (line != "\r\n" && line != "\n")
            return true;
        return endOfHeaders();
    }

    // Body bytes of the final response. False ends the transfer: a failure, an answer past
    // its budget, or one complete (the batch's bytes of a single part, the closing
    // delimiter of parts) whatever may follow.
    bool body(const char* data, std::size_t size) {
        m_received += size;
        m_responseBytes += size;
        if (m_answer == Answer::Single) {
            if (!partBytes(data, size))
                return false;
            m_complete = m_at >= m_batchEnd;
            return m_complete ? endsHere() : withinBudget();
        }
        if (m_answer == Answer::Parts) {
            if (!m_parts->feed(data, size))
                return failed() || fail(RangeFetchFailure::Mismatch,
                                        "multipart/byteranges: " + m_parts->error());
            m_complete = m_parts->finished();
            return m_complete ? endsHere() : withinBudget();
        }
        return true; // an error status's body: libcurl's FAILONERROR ends the transfer
    }

    // The answer ended because it held all it should (not an error of the transfer).
    bool complete() const { return m_complete; }

    Answer answer() const { return m_answer; }
    long status() const { return m_status; }
    std::uint64_t received() const { return m_received; }
    bool failed() const { return m_failure != RangeFetchFailure::None; }
    RangeFetchFailure failure() const { return m_failure; }
    const std::string& detail() const { return m_detail; }
    // A progress callback threw: raised again once libcurl has returned.
    std::exception_ptr thrown;

    bool fail(RangeFetchFailure failure, const std::string& detail) {
        if (!failed()) {
            m_failure = failure;
            m_detail = detail;
        }
        return false;
    }

private:
    std::vector<ByteRange> m_left; // m_left[m_at].first moves on as its bytes arrive
    std::size_t m_at = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_delivered = 0;
    std::uint64_t m_received = 0;
    std::optional<std::uint64_t> m_fileSize;
    const RangeSink& m_sink;
    ProgressCallback m_progress;

    Answer m_answer = Answer::Pending;
    long m_status = 0;
    std::string m_contentType;
    std::string m_contentRange;
    std::optional<std::uint64_t> m_contentLength;
    std::unique_ptr<MultipartRanges> m_parts;
    std::size_t m_batchEnd = 0; // index in m_left past the asked batch
    std::uint64_t m_budget = 0; // body bytes the answer to the batch may carry
    std::uint64_t m_responseBytes = 0;
    bool m_complete = false;
    std::uint64_t m_position = 0; // in the file, of the current part's next byte
    std::uint64_t m_partLast = 0;
    RangeFetchFailure m_failure = RangeFetchFailure::None;
    std::string m_detail;

    // Past its budget the answer ends; the next attempt asks for what is still missing.
    bool withinBudget() const { return m_responseBytes <= m_budget; }

    // A complete answer that is also the whole declared body ends as libcurl expects, which
    // keeps its connection for the next request; one that would go on is cut here.
    bool endsHere() const { return m_contentLength && m_responseBytes == *m_contentLength; }

    bool endOfHeaders() {
        if (m_status < 200 || (m_status >= 300 && m_status < 400))
            return true; // an interim answer, or a redirect that libcurl follows
        if (m_status == 200) {
            m_answer = Answer::Whole;
            return false; // the whole body is not wanted here
        }
        if (m_status != 206) {
            m_answer = Answer::Other;
            return true;
        }
        if (const std::optional<std::string> boundary = byterangesBoundary(m_contentType)) {
            m_answer = Answer::Parts;
            m_parts = std::make_unique<MultipartRanges>(
                *boundary,
                [this](const ByteRange& span, std::optional<std::uint64_t> total) {
                    return beginPart(span, total);
                },
                [this](const char* data, std::size_t size) { return partBytes(data, size); });
            return true;
        }
        ByteRange span;
        std::optional<std::uint64_t> total;
        if (!parseContentRange(m_contentRange, span, total))
            return fail(RangeFetchFailure::Mismatch,
                        "206 with Content-Range <" + m_contentRange + ">");
        m_answer = Answer::Single;
        return beginPart(span, total);
    }

    bool beginPart(const ByteRange& span, std::optional<std::uint64_t> total) {
        if (m_fileSize && total && *total != *m_fileSize)
            return fail(RangeFetchFailure::Mismatch, "the file has " + std::to_string(*total) +
                                                         " bytes, not " +
                                                         std::to_string(*m_fileSize));
        if (!done() && span.first > m_left[m_at].first)
            return fail(RangeFetchFailure::Mismatch,
                        "a part from byte " + std::to_string(span.first) + " while byte " +
                            std::to_string(m_left[m_at].first) + " is missing");
        m_position = span.first;
        m_partLast = span.last;
        return true;
    }

    // Bytes of the current part: those of asked ranges go to the sink, the rest is skipped.
    bool partBytes(const char* data, std::size_t size) {
        if (size > 0 && (m_position > m_partLast || size - 1 > m_partLast - m_position))
            return fail(RangeFetchFailure::Mismatch, "a part longer than its Content-Range");
        while (size > 0 && !done()) {
            ByteRange& range = m_left[m_at];
            std::size_t count = 0;
            if (m_position < range.first) {
                count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(size, range.first - m_position));
            } else {
                count = static_cast<std::size_t>(std::min<std::uint64_t>(size, range.length()));
                if (!m_sink(data, count))
                    return fail(RangeFetchFailure::Stopped, "the receiver stopped");
                m_delivered += count;
                if (count == range.length())
                    ++m_at;
                else
                    range.first += count;
                report();
            }
            m_position += count;
            data += count;
            size -= count;
        }
        m_position += size; // past the last asked byte: skipped
        return true;
    }

    void report() {
        if (!m_progress || thrown)
            return;
        try {
            m_progress(m_delivered, m_total);
        } catch (...) {
            thrown = std::current_exception();
        }
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* fetch = static_cast<Fetch*>(user);
    const size_t length = size * count;
    return fetch->headerLine(std::string(data, length)) ? length : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* fetch = static_cast<Fetch*>(user);
    const size_t length = size * count;
    if (!fetch->body(data, length) || fetch->thrown)
        return 0;
    return length;
}

RangeFetchResult ended(RangeFetchResult result, RangeFetchFailure failure, std::string detail) {
    result.failure = failure;
    result.detail = std::move(detail);
    return result;
}

// Waits `wait`, in slices, unless `stop` is set meanwhile; false when it was.
bool pause(std::chrono::milliseconds wait, const std::atomic<bool>* stop) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (stop && stop->load())
            return false;
        const auto left = until - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
    }
    return !(stop && stop->load());
}

int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::atomic<bool>*>(user);
    return stop && stop->load() ? 1 : 0;
}

} // namespace

RangeSession::RangeSession(const RangeFetchRequest& request, CurlHandle handle)
    : m_request(request), m_handle(std::move(handle)) {}

RangeSession::~RangeSession() = default;

HttpResult<std::unique_ptr<RangeSession>> RangeSession::open(const RangeFetchRequest& request,
                                                             bool runShare) {
    using Opened = HttpResult<std::unique_ptr<RangeSession>>;
    static std::once_flag s_global;
    std::call_once(s_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return Opened::failure(TransferFailure::Setup, "curl_easy_init");
    CURL* handle = curl.get();
    std::unique_ptr<RangeSession> session(new RangeSession(request, std::move(curl)));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, session->m_errorBuffer);
    if (curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) != CURLE_OK)
        return Opened::failure(TransferFailure::Setup, "curl_easy_setopt CURLOPT_URL");
    // Each answer is bounded here, by what it was asked for: a size limit would refuse a
    // 200 whose headers name the whole file before it can be recognised.
    TransferLimits limits = request.limits;
    limits.maxBytes = 0;
    limits.minFreeBytes = 0;
    for (const HttpOutcome& set :
         {restrictTransport(handle, request.url, request.trustFile), applyLimits(handle, limits),
          runShare ? shareRunConnection(handle) : sharePoolDns(handle)}) {
        if (!set)
            return Opened::failure(set.kind(), set.cause());
    }
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, s_maxRedirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    return Opened(std::move(session));
}

RangeRunResult RangeSession::fetch(const RangeRun& run, const RangeSink& sink,
                                   ProgressCallback progress) {
    RangeRunResult out;
    RangeFetchResult& result = out.result;
    if (run.ranges.empty())
        return out;
    CURL* handle = m_handle.get();
    Fetch fetch(run.ranges, m_request.fileSize, sink, std::move(progress));
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &fetch);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetch);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, run.stop);

    bool several = run.several;
    int idle = 0; // attempts in a row that delivered nothing
    std::string range;
    // The deadline is the whole fetch's, every attempt included.
    const std::chrono::milliseconds deadline =
        std::chrono::seconds(m_request.limits.deadlineSeconds);
    while (!fetch.done()) {
        if (run.handOffSingles && !several && fetch.remaining().size() > 1) {
            out.rest = fetch.remaining();
            break;
        }
        // Attempts without progress are spaced as a download's are.
        if (!pause(retryWait(m_request.limits, idle > 0 ? idle + 1 : 1), run.stop))
            return {ended(result, RangeFetchFailure::Stopped, "stopped"), {}};
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - run.start);
        if (deadline.count() > 0 && spent >= deadline)
            return {ended(result, RangeFetchFailure::Transfer,
                          "the deadline of " + std::to_string(m_request.limits.deadlineSeconds) +
                              " s passed"),
                    {}};
        if (deadline.count() > 0)
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                             static_cast<long>((deadline - spent).count()));
        const std::vector<ByteRange> batch =
            run.cover ? fetch.cover() : fetch.nextBatch(several, m_request.maxRangeHeader);
        range = rangeHeaderValue(batch).substr(6); // libcurl adds "bytes="
        if (curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str()) != CURLE_OK)
            return {ended(result, RangeFetchFailure::Setup, "curl_easy_setopt CURLOPT_RANGE"), {}};
        const std::uint64_t before = fetch.delivered();
        const std::uint64_t receivedBefore = fetch.received();
        m_errorBuffer[0] = '\0';
        fetch.beginRequest(batch, run.cover ? fetch.remaining().size() : batch.size());
        fetch.beginResponse();
        const CURLcode perform = curl_easy_perform(handle);
        noteTimes(fetch.received() - receivedBefore);
        // An answer this side ended once it held all it should counts as a whole one.
        const CURLcode code = fetch.complete() ? CURLE_OK : perform;
        ++result.requests;
        result.received = fetch.received();
        if (fetch.thrown)
            std::rethrow_exception(fetch.thrown);
        if (fetch.failed())
            return {ended(result, fetch.failure(), fetch.detail()), {}};
        if (run.stop && run.stop->load())
            return {ended(result, RangeFetchFailure::Stopped, "stopped"), {}};
        if (fetch.answer() == Answer::Parts)
            result.multipart = true;
        if (fetch.answer() == Answer::Whole) {
            if (batch.size() > 1) {
                several = false; // Range with several ranges ignored: ask one at a time
                continue;
            }
            return {ended(result, RangeFetchFailure::NoRanges,
                          "a range request was answered with the whole body (200)"),
                    {}};
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK && status >= 400)
            return {
                ended(result, RangeFetchFailure::Status, "HTTP status " + std::to_string(status)),
                {}};
        // Fewer ranges answered than asked (one part for several): one at a time from now on.
        if (code == CURLE_OK && fetch.answer() == Answer::Single && batch.size() > 1)
            several = false;
        idle = fetch.delivered() > before ? 0 : idle + 1;
        if (idle >= s_downloadAttempts) {
            const std::string text =
                m_errorBuffer[0] != '\0' ? m_errorBuffer : curl_easy_strerror(code);
            return {ended(result, RangeFetchFailure::Transfer,
                          code == CURLE_OK ? "answers without the asked bytes" : text),
                    {}};
        }
    }
    result.received = fetch.received();
    return out;
}

void RangeSession::noteTimes(std::uint64_t bytes) {
    curl_off_t pretransfer = 0, starttransfer = 0, total = 0;
    curl_easy_getinfo(m_handle.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(m_handle.get(), CURLINFO_STARTTRANSFER_TIME_T, &starttransfer);
    curl_easy_getinfo(m_handle.get(), CURLINFO_TOTAL_TIME_T, &total);
    m_lastTimes.firstByteMicros =
        static_cast<std::uint64_t>(std::max<curl_off_t>(0, starttransfer - pretransfer));
    m_lastTimes.bodyMicros =
        static_cast<std::uint64_t>(std::max<curl_off_t>(0, total - starttransfer));
    m_lastTimes.bytes = bytes;
}
