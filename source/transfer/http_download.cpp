#include "transfer/http_download.h"

#include "transfer/download_path.h"

#include <boost/filesystem.hpp>
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>

namespace {

constexpr int s_attempts = 11;
constexpr long s_maxRedirects = 5;
const char* const s_caBundle = "curl-ca-bundle.crt";

// What one call hands to libcurl's callbacks.
struct DownloadSink {
    std::ofstream file;
    std::string path;
    ProgressCallback progress;
    // An exception from `progress`, kept here because it must not cross libcurl's C frames.
    std::exception_ptr failure;
};

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

void report(const char* what) {
    std::fprintf(stderr, "Error[asHttpDownload]: %s failed.\n", what);
}

size_t writeBlock(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    const size_t length = size * count;
    sink->file.write(data, static_cast<std::streamsize>(length));
    // A short count ends the attempt: a file that could not take the block is not the body.
    return sink->file ? length : 0;
}

int reportProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                   curl_off_t) {
    auto* sink = static_cast<DownloadSink*>(user);
    if (!sink->progress || downloadTotal <= 0)
        return 0;
    try {
        sink->progress(static_cast<std::uint64_t>(downloadNow),
                       static_cast<std::uint64_t>(downloadTotal));
    } catch (...) {
        sink->failure = std::current_exception();
        return 1; // aborts the transfer; the exception is raised again after curl_easy_perform
    }
    return 0;
}

bool startsWithHttps(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    }
    return true;
}

// Only http(s) is fetched, a redirect never leaves https, and a CA bundle in the current
// directory replaces the system store. Peer and host verification keep their defaults (on).
[[nodiscard]] bool restrictTransport(CURL* curl, const std::string& url) {
    if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        report("curl_easy_setopt CURLOPT_PROTOCOLS_STR");
        return false;
    }
    const char* redirects = startsWithHttps(url) ? "https" : "http,https";
    if (curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirects) != CURLE_OK) {
        report("curl_easy_setopt CURLOPT_REDIR_PROTOCOLS_STR");
        return false;
    }
    boost::system::error_code ec;
    if (boost::filesystem::is_regular_file(s_caBundle, ec) &&
        curl_easy_setopt(curl, CURLOPT_CAINFO, s_caBundle) != CURLE_OK) {
        report("curl_easy_setopt CURLOPT_CAINFO");
        return false;
    }
    return true;
}

// Step 6: the folder that will hold the file, with its missing parents.
[[nodiscard]] bool makeParentFolder(const std::string& destination) {
    const boost::filesystem::path folder = boost::filesystem::path(destination).parent_path();
    if (folder.empty())
        return true;
    boost::system::error_code ec;
    // Makes what is missing; an existing folder is left as it is.
    boost::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "Error[asHttpDownload]: create_directories <%s> failed.\n",
                     folder.string().c_str());
        return false;
    }
    return true;
}

// Opens the destination, truncated: before the first attempt and again before each retry.
[[nodiscard]] bool openFile(DownloadSink& sink) {
    if (sink.file.is_open())
        sink.file.close();
    sink.file.clear();
    sink.file.open(sink.path, std::ios::out | std::ios::binary | std::ios::trunc);
    return sink.file.is_open();
}

void setCallbacks(CURL* curl, DownloadSink& sink) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, s_maxRedirects);
}

// Step 9: up to 11 attempts, each writing into a freshly truncated file, so that the file
// holds exactly the body of the attempt that succeeded.
[[nodiscard]] bool perform(CURL* curl, DownloadSink& sink) {
    for (int attempt = 0; attempt < s_attempts; ++attempt) {
        if (attempt > 0 && !openFile(sink)) {
            report("open file");
            return false;
        }
        const CURLcode code = curl_easy_perform(curl);
        if (sink.failure)
            std::rethrow_exception(sink.failure);
        if (code == CURLE_OK && sink.file.flush())
            return true;
    }
    report("curl_easy_perform");
    return false;
}

} // namespace

bool asHttpDownload(const std::string& url, const std::string& destination, std::string* savedPath,
                    ProgressCallback progress) {
    static std::once_flag s_global;
    std::call_once(s_global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    char errorBuffer[CURL_ERROR_SIZE] = {}; // outlives the handle that refers to it
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        report("curl_easy_init");
        return false;
    }
    if (curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK) {
        report("curl_easy_setopt CURLOPT_ERRORBUFFER");
        return false;
    }
    if (curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str()) != CURLE_OK) {
        report("curl_easy_setopt CURLOPT_URL");
        return false;
    }
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    if (!restrictTransport(curl.get(), url))
        return false;

    auto sink = std::make_unique<DownloadSink>();
    sink->progress = std::move(progress);
    sink->path = downloadFilePath(url, destination);
    if (!makeParentFolder(destination))
        return false;
    // A name from the URL that could leave or misname the folder is not opened at all.
    const bool safeName = !isFolderDestination(destination) || isSafeFileName(fileNameFromUrl(url));
    if (!safeName || !openFile(*sink)) {
        report("open file");
        return false;
    }
    setCallbacks(curl.get(), *sink);

    const bool result = perform(curl.get(), *sink);
    if (result && savedPath)
        *savedPath = sink->path;
    sink->file.close();
    return result;
}
