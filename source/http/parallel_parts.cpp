/*
 * Fetches the parts of one file over several connections and hands their bytes on in file order.
 * The constructor cuts the file into parts and starts workers, which draw part indexes from m_next
 * and write with their own file handles at the parts' offsets. Flushed bytes are published through
 * partGrew(), which wakes deliverRest(), the one reader on the caller's thread. The first failure
 * is kept in m_failure and raises m_stopping, which ends the running transfers. stop() joins the
 * workers and has to come before the object goes.
 */
#include "http/parallel_parts.h"

#include "http/curl_share.h"
#include "http/curl_transport.h"
#include "http/header_field.h"
#include "http/multipart_ranges.h"
#include "platform/file_open.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

using http_header::fieldValue;
using http_header::isField;

namespace {

// Parts are small enough that the bytes become contiguous steadily (the unpack keeps up),
// large enough that a request's round trip is little against its body.
constexpr unsigned s_partsPerConnection = 4;
// The floor of a part's size, 262144 bytes; a small file is cut into fewer parts instead of
// smaller ones.
constexpr std::uint64_t s_minPart = 256 << 10;
// A part's bytes reach the file in writes of this much, and are read back and handed on in
// blocks as large: one lock of the file, one wake-up of the reader and one call of the tap
// per block, where each TLS record (16 KiB) would take its own.
constexpr std::size_t s_writeBlock = 1 << 18;
constexpr std::size_t s_readBlock = s_writeBlock;

struct SlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

} // namespace

// One request for the rest of one part, shared with libcurl's callbacks.
struct PartFetch {
    // The fetch borrows these three. It lives for one turn of fetchPart's loop, longer than the
    // perform call that holds its address.
    ParallelParts* owner = nullptr;
    ParallelParts::Part* part = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t first = 0; // the asked bytes, in the file
    std::uint64_t last = 0;
    // Taken from the latest status line, so after a redirect it is the final answer's.
    long status = 0;
    std::string contentRange;
    std::string etag;
    // Set once the headers have proved that the body is the asked range; body() refuses bytes
    // before that.
    bool accepted = false;
    bool writeFailed = false;
    std::uint64_t pending = 0; // written after part->done, not flushed yet
    std::string refused;       // why the answer is not the asked bytes

    // Judges the answer when its header block ends. False makes libcurl give the transfer up;
    // `refused` or `writeFailed` then tells fetchPart that trying again is no use.
    bool endOfHeaders() {
        if (status < 200 || (status >= 300 && status < 400) || status >= 400)
            return true; // interim, a redirect libcurl follows, or an error it fails on
        const std::string asked = std::to_string(first) + "-" + std::to_string(last);
        // A 200 brings the whole file, as when If-Range no longer matches or the server has no
        // ranges. Its first byte would land at this part's offset.
        if (status != 206) {
            refused = "bytes " + asked + " were answered with status " + std::to_string(status);
            return false;
        }
        ByteRange span;
        std::optional<std::uint64_t> total;
        // The range must match exactly, and the total must be named and equal to the source's: an
        // answer with "*" as total is refused too.
        if (!parseContentRange(contentRange, span, total) || span.first != first ||
            span.last != last || !total || *total != owner->m_source.total) {
            refused = "bytes " + asked + " were answered with Content-Range <" + contentRange + ">";
            return false;
        }
        const std::string& validator = owner->m_source.validator;
        // Compared only when the validator starts with a quote, meaning a strong entity tag; a
        // date or a weak tag would not equal the header even for an unchanged file. An answer
        // without an ETag passes.
        if (!etag.empty() && validator.compare(0, 1, "\"") == 0 && etag != validator) {
            refused = "the ETag changed from " + validator + " to " + etag;
            return false;
        }
        // The handle serves all of a worker's parts one after another, so its position has to be
        // set before the first body byte.
        if (!seekFile(file, first)) {
            writeFailed = true;
            return false;
        }
        accepted = true;
        return true;
    }

    bool headerLine(const std::string& line) {
        // A new status line starts another block, after an interim answer or a redirect. Fields of
        // the block before must not be held against the final answer.
        if (line.compare(0, 5, "HTTP/") == 0) {
            const std::size_t space = line.find(' ');
            // In "HTTP/1.1 206 Partial Content" the first space is at 8, so the number is read
            // from index 9 and ends at the next space. A line without a space gives 0, which
            // endOfHeaders() lets pass without accepting a body.
            status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
            contentRange.clear();
            etag.clear();
            return true;
        }
        // 14 is the length of "content-range:", as 5 is that of "etag:" below.
        if (isField(line, "content-range:"))
            contentRange = fieldValue(line, 14);
        else if (isField(line, "etag:"))
            etag = fieldValue(line, 5);
        if (line != "\r\n" && line != "\n")
            return true;
        return endOfHeaders();
    }

    bool body(const char* data, std::size_t size) {
        if (!accepted || owner->m_stopping.load())
            return false;
        // The next byte's place in the file: published bytes plus those still pending. part->done
        // grows with this fetch's flushes, so the sum runs on without a gap.
        const std::uint64_t position = part->first + part->done.load() + pending;
        // Checked before writing, because the bytes after `last` belong to the next part, which
        // another worker may be writing.
        if (position + size > last + 1) {
            refused = "the part from byte " + std::to_string(first) + " is longer than asked";
            return false;
        }
        if (std::fwrite(data, 1, size, file) != size) {
            writeFailed = true;
            return false;
        }
        pending += size;
        return pending < s_writeBlock || flush();
    }

    // What was written reaches the file, and the reader learns of it.
    bool flush() {
        if (pending == 0)
            return true;
        // Has to come before partGrew(): the reader uses its own handle and cannot see what is
        // still in this one's stdio buffer.
        if (std::fflush(file) != 0) {
            writeFailed = true;
            return false;
        }
        owner->partGrew(*part, pending);
        pending = 0;
        return true;
    }
};

namespace {

// libcurl aborts the transfer when a callback returns another count than it was given, so 0 stands
// for refusal here. The data is not zero-terminated, hence the string built with its length.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    return static_cast<PartFetch*>(user)->headerLine(std::string(data, length)) ? length : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    return static_cast<PartFetch*>(user)->body(data, length) ? length : 0;
}

// libcurl calls this also while no data arrives, so a stalled transfer notices the stop too. A
// return other than 0 aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

} // namespace

// For 64 MiB over 4 connections, `count` is 16 and `size` 4 MiB. The tail starts at 48 MiB, so
// there are 12 parts of 4 MiB and then 16 of 1 MiB.
ParallelParts::ParallelParts(PartsSource source) : m_source(std::move(source)) {
    const unsigned connections = std::max(2u, m_source.connections);
    const std::uint64_t count = std::uint64_t{connections} * s_partsPerConnection;
    const std::uint64_t size = std::max(s_minPart, (m_source.total + count - 1) / count);
    // The parts of the last round end together, and the bytes behind the first of them wait
    // for it: the last `connections` parts' worth goes in parts a quarter as large, so that
    // less is left to hand on at once when the last byte arrives.
    const std::uint64_t tailSize = std::max(s_minPart, size / 4);
    // A total no larger than the tail would wrap in the subtraction; the whole file is then cut at
    // the tail's size.
    const std::uint64_t tailFrom =
        m_source.total > connections * size ? m_source.total - connections * size : 0;
    std::vector<std::uint64_t> starts;
    // The second condition gives an empty file one part of length 0, so m_parts has at least one
    // element.
    for (std::uint64_t first = 0; first < m_source.total || starts.empty();)
        starts.push_back(std::exchange(first, first + (first < tailFrom ? size : tailSize)));
    // Made at its full size at once: workers and reader keep references to the parts, so the
    // vector must not be resized later.
    m_parts = std::vector<Part>(starts.size());
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        // The last part ends at the total, not at a full step: 600 KiB over 2 connections starts
        // parts at 0, 256 and 512 KiB, the third being 88 KiB long.
        const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : m_source.total;
        m_parts[i].first = starts[i];
        m_parts[i].length = end - starts[i];
    }
    // Starting a thread can throw, and the destructor does not run for an object whose constructor
    // threw.
    try {
        // Starts one worker fewer than `connections`; firstDone() adds another.
        for (unsigned i = 1; i < connections; ++i)
            startWorker();
    } catch (...) {
        stop(); // the workers already started end before their vector goes
        throw;
    }
}

ParallelParts::~ParallelParts() {
    stop();
}

std::string ParallelParts::failure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

// Starts nothing when no part is left to draw. m_workers has no lock of its own, so this must not
// overlap with stop().
void ParallelParts::startWorker() {
    if (m_stopping.load() || m_next.load() >= m_parts.size())
        return;
    m_workers.emplace_back([this] { work(); });
}

void ParallelParts::firstDone() {
    startWorker();
}

// May be called again, since joined threads are skipped: deliverRest() calls it and the destructor
// does once more. A worker must not call it, as it would join itself.
void ParallelParts::stop() {
    m_stopping = true;
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_changed.notify_all();
    // The join lasts until a worker's transfer is aborted or its pause between attempts is over.
    for (std::thread& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

// Called from workers too, so it raises the flag and leaves the joining to stop(). Later failures
// do not replace the first cause.
void ParallelParts::fail(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failure.empty())
            m_failure = why;
        m_failed = true;
        m_stopping = true;
    }
    m_changed.notify_all();
}

void ParallelParts::partGrew(Part& part, std::uint64_t bytes) {
    {
        // `done` changes under the mutex although it can be read without it. Otherwise the reader
        // could miss the notification between testing its condition and falling asleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        part.done += bytes;
        m_fetched += bytes;
    }
    m_changed.notify_all();
}

// False as soon as a failure is recorded, even when new bytes have come as well.
bool ParallelParts::waitForBytes(const Part& part, std::uint64_t handed) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return part.done.load() > handed || !m_failure.empty(); });
    return m_failure.empty();
}

// The body of a worker thread. An exception leaving it would end the process, so whatever is
// thrown becomes a recorded failure.
void ParallelParts::work() noexcept {
    try {
        CurlHandle curl(curl_easy_init());
        if (!curl)
            return fail("curl_easy_init");
        CURL* handle = curl.get();
        TransferLimits limits = m_source.limits;
        limits.maxBytes = 0;
        limits.minFreeBytes = 0;
        std::string proxy;
        // The four steps run in the order written while the list is built, before the first result
        // is looked at; the earliest failure gives the cause.
        for (const HttpOutcome& set :
             {restrictTransport(handle, m_source.url, m_source.trustFile),
              applyLimits(handle, limits), applySystemProxy(handle, m_source.url, proxy),
              sharePoolDns(handle)}) {
            if (!set)
                return fail(set.cause());
        }
        if (curl_easy_setopt(handle, CURLOPT_URL, m_source.url.c_str()) != CURLE_OK)
            return fail("curl_easy_setopt CURLOPT_URL");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, s_maxRedirects);
        // Makes an answer of 400 or more fail the perform call, which fetchPart's test of the
        // status relies on.
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // Ranges count bytes of the encoded form, so a compressed answer would not fit the offsets
        // in the file.
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "identity");
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
        // onProgress casts this pointer back to std::atomic<bool>, so it has to be the flag
        // itself.
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &m_stopping);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
        // "r+b" neither creates nor empties the file: it must exist before the workers start, and
        // the others' parts stay in it. setvbuf has to come before any other use of the stream.
        FileHandle file = openFile(m_source.file, "r+b");
        if (!file || std::setvbuf(file.get(), nullptr, _IOFBF, s_writeBlock) != 0)
            return fail("cannot open <" + m_source.file.string() + "> for the parts");
        while (!m_stopping.load()) {
            // The atomic step gives an index to one worker alone. m_next may end up past the
            // number of parts, which is why it is compared with >=.
            const std::size_t index = m_next.fetch_add(1);
            if (index >= m_parts.size())
                return;
            if (const HttpOutcome fetched = fetchPart(handle, file.get(), m_parts[index]); !fetched)
                return fail(fetched.cause());
        }
    } catch (const std::exception& e) {
        fail(std::string("exception (") + e.what() + ")");
    } catch (...) {
        fail("unknown exception");
    }
}

// Fetches what is missing of one part, asking again after a broken transfer from where it ended. A
// stop ends the loop without a failure, so success does not prove the part complete.
HttpOutcome ParallelParts::fetchPart(void* curl, std::FILE* file, Part& part) {
    CURL* handle = static_cast<CURL*>(curl);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // With If-Range a changed file is answered whole with status 200, which endOfHeaders()
    // refuses, so two versions are not mixed.
    const std::string ifRange = "If-Range: " + m_source.validator;
    HeaderList headers(curl_slist_append(nullptr, ifRange.c_str()));
    if (!headers)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_slist_append If-Range");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    HttpOutcome result;
    int idle = 0; // attempts in a row that added nothing
    while (part.done.load() < part.length && !m_stopping.load()) {
        // An attempt that added bytes is followed at once; the pause comes after those that added
        // none.
        if (idle > 0)
            std::this_thread::sleep_for(retryWait(m_source.limits, idle + 1));
        PartFetch fetch;
        fetch.owner = this;
        fetch.part = &part;
        fetch.file = file;
        // A part from byte 1000 with length 500 and 200 bytes done asks for "1200-1499".
        fetch.first = part.first + part.done.load();
        fetch.last = part.first + part.length - 1;
        const std::string range = std::to_string(fetch.first) + "-" + std::to_string(fetch.last);
        curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &fetch);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetch);
        errorBuffer[0] = '\0';
        const std::uint64_t before = part.done.load();
        // On return, less than a full block may still be pending. The flush publishes it before
        // `done` is read below, so the next attempt starts behind it.
        const CURLcode code = curl_easy_perform(handle);
        (void)fetch.flush(); // a failure is writeFailed
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // Tested before the transfer's own code: a refusal by a callback also shows as a libcurl
        // error and would be retried as a lost connection.
        if (!fetch.refused.empty()) {
            result = HttpOutcome::failure(TransferFailure::Transfer, fetch.refused);
            break;
        }
        if (fetch.writeFailed) {
            result = HttpOutcome::failure(TransferFailure::File,
                                          "writing <" + m_source.file.string() + "> failed");
            break;
        }
        if (code == CURLE_OK && part.done.load() < part.length) {
            result = HttpOutcome::failure(
                TransferFailure::Transfer,
                "the part from byte " + std::to_string(fetch.first) + " ended " +
                    std::to_string(part.length - part.done.load()) + " bytes short");
            break;
        }
        // An HTTP error ends the part at once; the other libcurl errors go on to the count of idle
        // attempts.
        if (code != CURLE_OK && status >= 400) {
            result = HttpOutcome::failure(TransferFailure::Transfer,
                                          "bytes " + range + " were answered with status " +
                                              std::to_string(status));
            break;
        }
        // Any gain starts the count anew, so a connection that keeps breaking but moves forward is
        // not given up.
        idle = part.done.load() > before ? 0 : idle + 1;
        if (idle >= s_downloadAttempts) {
            result = HttpOutcome::failure(
                TransferFailure::Transfer,
                "bytes " + range + " could not be fetched: " +
                    (errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code)));
            break;
        }
    }
    // The handle goes on to the next part, while the header list and the error buffer end with
    // this call.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    return result;
}

// Runs on the caller's thread, as do both callbacks. `frontier` is where the bytes handed on
// without a gap end, and it holds that also after a failure, a stop or an exception.
ParallelParts::Outcome
ParallelParts::deliverRest(const std::function<bool(const char*, std::size_t)>& deliver,
                           const std::function<void()>& progress, std::uint64_t& frontier) {
    frontier = firstEnd();
    try {
        // Unbuffered: a read never looks past the bytes a worker has flushed.
        FileHandle reader = openFile(m_source.file, "rb");
        if (!reader || std::setvbuf(reader.get(), nullptr, _IONBF, 0) != 0) {
            fail("cannot read <" + m_source.file.string() + ">");
            stop();
            return Outcome::Failed;
        }
        std::vector<char> buffer(s_readBlock);
        // Begins behind the first part, whose end `frontier` already holds. Later parts may be
        // complete earlier, but wait in the file for their turn.
        for (std::size_t k = 1; k < m_parts.size(); ++k) {
            const Part& part = m_parts[k];
            if (!seekFile(reader.get(), part.first)) {
                fail("cannot read <" + m_source.file.string() + ">");
                break;
            }
            for (std::uint64_t handed = 0; handed < part.length;) {
                if (!waitForBytes(part, handed))
                    break;
                progress();
                // Read once per round: bytes below this count were flushed before it was raised,
                // so the reads stay within them. What arrives meanwhile is taken by the next
                // round.
                const std::uint64_t ready = part.done.load();
                while (handed < ready) {
                    const std::size_t count = static_cast<std::size_t>(
                        std::min<std::uint64_t>(buffer.size(), ready - handed));
                    if (std::fread(buffer.data(), 1, count, reader.get()) != count) {
                        fail("reading <" + m_source.file.string() + "> failed");
                        break;
                    }
                    if (!deliver(buffer.data(), count)) {
                        stop();
                        return Outcome::Stopped;
                    }
                    handed += count;
                    frontier = part.first + handed;
                }
                // The break after a failed read leaves just the inner loop; this test and the one
                // below carry it out of the other two.
                if (failed())
                    break;
            }
            if (failed())
                break;
        }
    } catch (...) {
        // An exception from a callback reaches the caller after the workers have ended.
        stop();
        throw;
    }
    // Joins the workers before the result is given, so none of them still writes to the file when
    // the caller goes on.
    stop();
    // Every byte handed on is the whole body, whatever a worker with nothing left met.
    return frontier == m_source.total ? Outcome::Done : Outcome::Failed;
}
