#include "http/http_download.h"

#include "http/curl_share.h"
#include "http/curl_transport.h"
#include "http/download_path.h"
#include "http/http_outcome.h"
#include "http/parallel_parts.h"
#include "http/range_request.h"
#include "http/resume_state.h"
#include "platform/file_open.h"
#include "report/escape.h"
#include "report/redact.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "asHttpDownload";

// What one call hands to libcurl's callbacks.
struct DownloadSink {
    CURL* curl = nullptr;
    FileHandle file;
    fs::path path;
    std::uint64_t maxBytes = 0;
    std::uint64_t minFreeBytes = 0;
    std::uint64_t written = 0;
    std::uint64_t nextSpaceCheck = 0; // `written` at which free space is looked at again
    bool writeFailed = false;
    bool halted = false;     // the tap ended the download
    std::string limitBroken; // why a limit of the request ended the attempt
    ProgressCallback progress;
    std::shared_ptr<BodyTap> tap;
    std::string systemProxy;     // set from the system's settings, named in the failure line
    std::string contentEncoding; // of the last response, named when it cannot be decoded
    ResumeState resume;
    RangeRequest range;
    // Several connections: what the request allows, the plan once a whole answer qualifies
    // (started at its first block), the parts while they run.
    std::string url;
    boost::filesystem::path trustFile;
    TransferLimits limits;
    unsigned connections = 1;
    std::uint64_t splitMinBytes = 0;
    bool splitTried = false; // once per download
    std::optional<PartsSource> splitPlan;
    std::unique_ptr<ParallelParts> parts;
    bool firstPartDone = false; // this connection stopped at parts->firstEnd()
    // An exception from `progress`, kept here because it must not cross libcurl's C frames.
    std::exception_ptr failure;
};

TransferResult fail(TransferFailure kind, const std::string& what, std::string detail = {}) {
    reportFailed(s_routine, what);
    return TransferResult::failed(kind, detail.empty() ? what : std::move(detail));
}

// Whether the file system can take what is written before the next look and still keep
// `minFreeBytes`: up to s_spaceCheckBytes, or the rest of a declared length when shorter.
// A declared length is weighed whole at the first block, so that a body that cannot fit
// ends its attempt before it fills the disk. Free space that cannot be read is not held
// against the download.
[[nodiscard]] bool spaceKept(DownloadSink& sink, size_t length) {
    if (sink.minFreeBytes == 0 || sink.written + length <= sink.nextSpaceCheck)
        return true;
    std::uint64_t upcoming = s_spaceCheckBytes;
    std::uint64_t needed = upcoming;
    // A resumed body declares only its own length, after the bytes kept before it.
    const std::uint64_t kept = sink.resume.bodyOffset();
    const std::uint64_t inBody = sink.written >= kept ? sink.written - kept : sink.written;
    curl_off_t declared = -1;
    if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared >= 0 && static_cast<std::uint64_t>(declared) >= inBody) {
        const std::uint64_t rest = static_cast<std::uint64_t>(declared) - inBody;
        upcoming = std::min(upcoming, rest);
        needed = inBody == 0 ? rest : upcoming;
    }
    upcoming = std::max<std::uint64_t>(upcoming, length);
    needed = std::max(needed, upcoming);
    boost::system::error_code ec;
    const fs::space_info space = fs::space(sink.path.parent_path(), ec);
    if (!ec && space.available < sink.minFreeBytes + needed) {
        sink.limitBroken = "free space of <" + sink.path.parent_path().string() + "> below " +
                           std::to_string(sink.minFreeBytes) + " bytes";
        return false;
    }
    sink.nextSpaceCheck = sink.written + upcoming;
    return true;
}

// The parts stop and go; the download goes on over its one connection.
void dropParts(DownloadSink& sink, const std::string& why) {
    if (!sink.parts)
        return;
    sink.parts.reset(); // its workers end first
    sink.firstPartDone = false;
    report(ReportLevel::Warning, s_routine,
           "<" + redactUrl(sink.url) + "> is fetched over one connection from here on (" + why +
               ").");
}

// Once the whole body qualifies, at its first block (its free space weighed): the parts start.
// Of a block, what this connection writes: all of it, or the rest of the first part.
size_t keptOfBlock(DownloadSink& sink, size_t length) {
    if (sink.splitPlan && sink.written == 0) {
        const PartsSource plan = *sink.splitPlan;
        sink.splitPlan.reset();
        // Called from libcurl: nothing may be thrown through it.
        try {
            sink.parts = std::make_unique<ParallelParts>(plan);
        } catch (const std::exception& e) {
            report(ReportLevel::Warning, s_routine,
                   "<" + redactUrl(sink.url) + "> is fetched over one connection (" + e.what() +
                       ").");
        }
    }
    if (!sink.parts)
        return length;
    if (sink.parts->failed()) {
        dropParts(sink, sink.parts->failure()); // before this connection writes where the parts did
        return length;
    }
    const std::uint64_t end = sink.parts->firstEnd();
    if (sink.written + length < end)
        return length;
    return static_cast<size_t>(end - sink.written);
}

size_t writeBlock(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const size_t length = size * count;
    if (sink->maxBytes != 0 && sink->written + length > sink->maxBytes) {
        sink->limitBroken = "body larger than " + std::to_string(sink->maxBytes) + " bytes";
        return 0; // over the request's limit: the attempt ends
    }
    if (sink->tap && sink->tap->halted()) {
        sink->halted = true;
        return 0;
    }
    if (sink->firstPartDone)
        return 0; // the parts hold the rest
    if (!spaceKept(*sink, length))
        return 0;
    const size_t kept = keptOfBlock(*sink, length);
    // A short count ends the attempt: a file that could not take the block is not the body.
    if (std::fwrite(data, 1, kept, sink->file.get()) != kept) {
        sink->writeFailed = true;
        return 0;
    }
    sink->written += kept;
    // Only once the first part is written whole: the short count ends this connection's
    // transfer and the parts hold the rest.
    if (sink->parts && sink->written == sink->parts->firstEnd())
        sink->firstPartDone = true;
    if (sink->tap)
        sink->tap->written(data, kept);
    return kept;
}

int reportProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                   curl_off_t) {
    auto* sink = static_cast<DownloadSink*>(user);
    if (!sink->progress || downloadTotal <= 0)
        return 0;
    // A resumed body counts from the bytes kept before it: `now` is the whole file's.
    const std::uint64_t kept = sink->resume.bodyOffset();
    try {
        if (sink->parts)
            sink->progress(sink->written + sink->parts->fetched(), *sink->resume.total());
        else
            sink->progress(kept + static_cast<std::uint64_t>(downloadNow),
                           kept + static_cast<std::uint64_t>(downloadTotal));
    } catch (...) {
        sink->failure = std::current_exception();
        return 1; // aborts the transfer; the exception is raised again after curl_easy_perform
    }
    return 0;
}

// Step 6: the folder that will hold the file, with its missing parents; a Folder failure
// with the error's text when it could not be made.
[[nodiscard]] HttpOutcome makeFolder(const fs::path& folder) {
    if (folder.empty())
        return {};
    boost::system::error_code ec;
    // Makes what is missing; an existing folder is left as it is.
    fs::create_directories(folder, ec);
    if (ec)
        return HttpOutcome::failure(TransferFailure::Folder, ec.message());
    return {};
}

// Opens the destination, truncated: before the first attempt, and whenever a body starts over.
[[nodiscard]] bool openSinkFile(DownloadSink& sink) {
    dropParts(sink, "the body starts over");
    sink.splitPlan.reset();
    sink.file.reset();
    sink.file = openFile(sink.path, "wb");
    sink.written = 0;
    sink.nextSpaceCheck = 0;
    sink.writeFailed = false;
    if (sink.file != nullptr && sink.tap)
        sink.tap->startAttempt();
    sink.limitBroken.clear();
    return sink.file != nullptr;
}

// Every byte of the attempt reached the file.
[[nodiscard]] bool flushed(DownloadSink& sink) {
    return std::fflush(sink.file.get()) == 0 && std::ferror(sink.file.get()) == 0;
}

size_t readHeader(char* data, size_t size, size_t count, void* user);

// A whole answer large enough, with a validator, ranges and no encoding: its later parts come
// over more connections, once.
void planParts(DownloadSink& sink) {
    const std::optional<std::uint64_t> total = sink.resume.total();
    if (sink.splitTried || sink.connections < 2 || !total || *total < sink.splitMinBytes ||
        sink.resume.validator().empty() || !sink.resume.acceptsRanges() ||
        !(sink.contentEncoding.empty() || sink.contentEncoding == "identity"))
        return;
    sink.splitTried = true;
    PartsSource plan;
    plan.url = sink.url;
    plan.file = sink.path;
    plan.trustFile = sink.trustFile;
    plan.limits = sink.limits;
    plan.validator = sink.resume.validator();
    plan.total = *total;
    plan.connections = sink.connections;
    sink.splitPlan = plan;
}

// Content-Encoding of the response whose header `line` is; a status line starts anew.
void noteContentEncoding(std::string_view line, std::string& encoding) {
    if (line.compare(0, 5, "HTTP/") == 0) {
        encoding.clear();
        return;
    }
    const std::string_view name = "content-encoding:";
    if (line.size() < name.size())
        return;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return;
    }
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    encoding = std::string(value.substr(0, 64));
}

void setCallbacks(CURL* curl, DownloadSink& sink) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    // A proxy's CONNECT answer is no response of the server's.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, s_maxRedirects);
}

// The file of a download that did not succeed goes: a partial body is no use to anyone.
void removePartial(DownloadSink& sink) {
    sink.parts.reset(); // no worker writes the file any more
    sink.file.reset();
    boost::system::error_code ec;
    fs::remove(sink.path, ec);
}

// The line after "curl_easy_perform failed.": the URL without user, query and
// fragment, libcurl's text, the HTTP status when a response came, the attempt, and the
// system proxy (without its user) when one was set.
std::string attemptLine(const std::string& url, int attempt, const std::string& text, long status,
                        const std::string& systemProxy) {
    std::string line = "<" + redactUrl(url) + "> attempt " + std::to_string(attempt) + " of " +
                       std::to_string(s_downloadAttempts) + ": " + text;
    if (status != 0)
        line += " (HTTP status " + std::to_string(status) + ")";
    if (!systemProxy.empty())
        line += " (through the system proxy <" + redactUrl(systemProxy) + ">)";
    return line + ".";
}

// Acts on what each response means for the bytes kept from an earlier attempt, before
// any of its body arrives: a whole body replaces them, a range that does not continue
// them ends the attempt.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const size_t length = size * count;
    noteContentEncoding(std::string_view(data, length), sink->contentEncoding);
    switch (sink->resume.headerLine(std::string_view(data, length))) {
    case ResumeState::Answer::Whole:
        try {
            if (sink->written > 0 && !openSinkFile(*sink)) {
                sink->writeFailed = true;
                return 0;
            }
            planParts(*sink);
        } catch (...) {
            sink->failure = std::current_exception(); // must not cross libcurl's C frames
            return 0;
        }
        return length;
    case ResumeState::Answer::Append:
        if (sink->written == sink->resume.rangeStart())
            return length;
        sink->resume.giveUp();
        return 0;
    case ResumeState::Answer::Refuse:
        return 0;
    case ResumeState::Answer::Pending:
        break;
    }
    return length;
}

// After a failed attempt: the bytes in the file stay for a range request when all of
// them reached it and no limit of the request ended the attempt.
void keepForResume(DownloadSink& sink, long status) {
    const bool intact =
        sink.file != nullptr && !sink.writeFailed && sink.limitBroken.empty() && flushed(sink);
    sink.resume.attemptFailed(sink.written, intact, status);
}

// A resumed body that ended before the file's declared end: its Content-Range promised more.
[[nodiscard]] bool endsShort(const DownloadSink& sink) {
    const std::optional<std::uint64_t> total = sink.resume.total();
    return sink.resume.bodyOffset() > 0 && total && sink.written != *total;
}

// This connection holds the first part: the rest comes from the parts, handed to the tap in
// order. The download's end (done, or stopped by the tap), or none when the parts failed and
// the next attempt continues over one connection after what was handed on.
[[nodiscard]] std::optional<TransferResult> finishParts(DownloadSink& sink) {
    std::uint64_t frontier = 0;
    ParallelParts::Outcome outcome = ParallelParts::Outcome::Failed;
    const std::uint64_t total = *sink.resume.total();
    try {
        sink.parts->firstDone();
        outcome = sink.parts->deliverRest(
            [&sink](const char* data, std::size_t size) {
                if (sink.tap && sink.tap->halted())
                    return false;
                if (sink.tap)
                    sink.tap->written(data, size);
                return true;
            },
            [&sink, total] {
                if (sink.progress)
                    sink.progress(sink.written + sink.parts->fetched(), total);
            },
            frontier);
    } catch (...) {
        removePartial(sink);
        throw;
    }
    if (outcome == ParallelParts::Outcome::Stopped) {
        removePartial(sink);
        return TransferResult::failed(TransferFailure::Stopped, "stopped by its reader");
    }
    if (outcome == ParallelParts::Outcome::Done) {
        sink.parts.reset();
        sink.written = total;
        if (!flushed(sink)) {
            removePartial(sink);
            return fail(TransferFailure::File, "write file");
        }
        TransferResult done;
        done.savedPath = sink.path;
        return done;
    }
    dropParts(sink, sink.parts->failure());
    const bool intact = flushed(sink) && seekFile(sink.file.get(), frontier);
    sink.written = frontier;
    sink.nextSpaceCheck = frontier;
    sink.resume.attemptFailed(frontier, intact, 206); // else the next attempt starts over
    return std::nullopt;
}

// Step 9: up to 11 attempts (those from `first` to `last`). An attempt cut after part of a
// body continues it with a range request guarded by If-Range (ResumeState); any other
// attempt writes into a freshly truncated file. Either way the file holds exactly one version of
// the body, and a failed download leaves no file.
[[nodiscard]] TransferResult perform(CURL* curl, const std::string& url, DownloadSink& sink,
                                     char* errorBuffer, const TransferLimits& limits, int first,
                                     int last) {
    std::string lastText;
    long lastStatus = 0;
    for (int attempt = first; attempt <= last; ++attempt) {
        // Spaced, so that the attempts outlast a server restarting or a network blip.
        std::this_thread::sleep_for(retryWait(limits, attempt));
        const bool resuming = sink.resume.rangeStart() > 0;
        if (attempt > first && !resuming && !openSinkFile(sink)) {
            removePartial(sink);
            return fail(TransferFailure::File, "open file");
        }
        if (const HttpOutcome ranged = sink.range.apply(curl, sink.resume); !ranged) {
            removePartial(sink);
            return fail(ranged.kind(), ranged.cause());
        }
        sink.resume.beginAttempt();
        errorBuffer[0] = '\0'; // libcurl leaves an earlier attempt's text in place
        const CURLcode code = curl_easy_perform(curl);
        if (sink.failure) {
            removePartial(sink);
            std::rethrow_exception(sink.failure);
        }
        if (sink.firstPartDone) {
            if (std::optional<TransferResult> ended = finishParts(sink))
                return *ended;
            continue; // over one connection, from the bytes handed on
        }
        const bool shortRest = code == CURLE_OK && endsShort(sink);
        if (code == CURLE_OK && !shortRest && flushed(sink)) {
            TransferResult done;
            done.savedPath = sink.path;
            return done;
        }
        if (sink.halted) {
            removePartial(sink);
            return TransferResult::failed(TransferFailure::Stopped, "stopped by its reader");
        }
        lastText = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
        if (code == CURLE_BAD_CONTENT_ENCODING)
            lastText = "the body's Content-Encoding <" + escapeControls(sink.contentEncoding) +
                       "> cannot be decoded";
        if (sink.writeFailed)
            lastText = "writing <" + sink.path.string() + "> failed";
        if (!sink.limitBroken.empty())
            lastText = sink.limitBroken;
        if (shortRest) {
            lastText = "the rest of the body ended before the file's end";
            sink.resume.giveUp(); // a range that lies about its end: the next starts over
        }
        lastStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &lastStatus);
        keepForResume(sink, lastStatus);
    }
    removePartial(sink);
    if (last >= s_downloadAttempts) {
        reportFailed(s_routine, "curl_easy_perform");
        report(ReportLevel::Error, s_routine,
               attemptLine(url, s_downloadAttempts, lastText, lastStatus, sink.systemProxy));
    }
    return TransferResult::failed(TransferFailure::Transfer, lastText, lastStatus);
}

} // namespace

TransferResult asHttpDownload(const DownloadRequest& request, ProgressCallback progress) {
    static std::once_flag s_global;
    std::call_once(s_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    char errorBuffer[CURL_ERROR_SIZE] = {}; // outlives the handle that refers to it
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return fail(TransferFailure::Setup, "curl_easy_init");
    if (curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK)
        return fail(TransferFailure::Setup, "curl_easy_setopt CURLOPT_ERRORBUFFER");
    if (curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str()) != CURLE_OK)
        return fail(TransferFailure::Setup, "curl_easy_setopt CURLOPT_URL");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    // Texts may come compressed; archives are asked for as they are. Either way a body in
    // an encoding libcurl knows is decoded, and any other is refused.
    // (Only a libcurl built with zlib can inflate what it asks for.)
    const bool inflates = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_LIBZ) != 0;
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING,
                     request.compressible && inflates ? "gzip, deflate" : "identity");
    std::string systemProxy;
    for (const HttpOutcome& set :
         {restrictTransport(curl.get(), request.url, request.trustFile),
          applyLimits(curl.get(), request.limits),
          applySystemProxy(curl.get(), request.url, systemProxy), shareRunConnection(curl.get())}) {
        if (!set)
            return fail(set.kind(), set.cause());
    }

    auto sink = std::make_unique<DownloadSink>();
    sink->systemProxy = systemProxy;
    sink->progress = std::move(progress);
    sink->curl = curl.get();
    sink->maxBytes = request.limits.maxBytes;
    sink->tap = request.tap;
    sink->minFreeBytes = request.limits.minFreeBytes;
    sink->url = request.url;
    sink->trustFile = request.trustFile;
    sink->limits = request.limits;
    sink->connections = request.connections;
    sink->splitMinBytes = request.splitMinBytes;
    const fs::path folder = request.file.empty() ? request.folder : request.file.parent_path();
    if (const HttpOutcome made = makeFolder(folder); !made) {
        report(ReportLevel::Error, s_routine,
               "create_directories <" + folder.string() + "> failed.");
        return TransferResult::failed(made.kind(), made.cause());
    }
    // A name from the URL that could leave or misname the folder is not opened at all.
    const std::optional<fs::path> path = downloadFilePath(request);
    if (!path)
        return fail(TransferFailure::File, "open file",
                    "unsafe file name <" + fileNameFromUrl(request.url) + ">");
    sink->path = *path;
    if (!openSinkFile(*sink))
        return fail(TransferFailure::File, "open file", "cannot open <" + path->string() + ">");
    setCallbacks(curl.get(), *sink);

    const int first = std::max(1, request.firstAttempt);
    const int last = std::min(s_downloadAttempts, std::max(first, request.lastAttempt));
    TransferResult result =
        perform(curl.get(), request.url, *sink, errorBuffer, request.limits, first, last);
    sink->file.reset();
    return result;
}
