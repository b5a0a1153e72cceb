// Command-line driver that downloads a zip with libcurl and unpacks it while it arrives
// (ZipStreamWorker fed from the write callback, so that inflating runs on a thread of its
// own; the zip also written to a file as the launcher keeps it), for bench/stream_unpack.
// Linux only: peak memory is VmHWM.
//
//   zip_stream_bench_driver <url> <zip file> <destination folder>
//   zip_stream_bench_driver install <url> <launcher folder> <size> <sha256 hex> [connections]
//
// The second form is the launcher's install of line vantorium-0.2.x as its worker runs it:
// asHttpDownload with the archive limits, the hash tap and the StreamStage, then the
// archive check, StreamStage::complete (central directory, checkStaged, marker) and the
// swap into <launcher folder>/vantorium-0.2.x, over up to [connections] (default 4) at once
// from 32 MiB, as the launcher's default build fetches an archive.
//
// Trusts ./curl-ca-bundle.crt. Prints one line "ok=<0|1> seconds=<wall> vmhwm_kib=<peak>"
// (the install form adds "download=<s> complete=<s> swap=<s>", its phases) and exits with 0
// on success, 1 on failure, 2 on bad usage.
#include "http/http_download.h"
#include "install/line_swap.h"
#include "install/staging.h"
#include "install/stream_stage.h"
#include "integrity/archive_check.h"
#include "launcher/archive_verification.h"
#include "launcher/download_limits.h"
#include "zip/zip_stream_worker.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Sink {
    std::FILE* zip = nullptr;
    ZipStreamWorker* extractor = nullptr;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    const std::size_t length = size * count;
    if (std::fwrite(data, 1, length, sink.zip) != length || !sink.extractor->write(data, length))
        return 0;
    return length;
}

long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Where the install's time went: the download (unpacking alongside it), the end of the
// unpacking with the central directory, checkStaged and the marker, and the swap.
struct Phases {
    double download = 0, complete = 0, swap = 0;
};

double since(std::chrono::steady_clock::time_point& mark) {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> elapsed = now - mark;
    mark = now;
    return elapsed.count();
}

// The launcher's steps from the software download to the swap, without the manifest.
bool installLine(const std::string& url, const std::string& folder, const std::string& size,
                 const std::string& sha256, unsigned connections, Phases& phases) {
    integrity::ArchiveDigest digest;
    if (!integrity::parseArchiveDigest(size, sha256, digest))
        return false;
    auto mark = std::chrono::steady_clock::now();
    const boost::filesystem::path temp = boost::filesystem::path(folder) / ".temp";
    const boost::filesystem::path line = boost::filesystem::path(folder) / "vantorium-0.2.x";
    DownloadRequest request = DownloadRequest::intoFolder(url, temp, "curl-ca-bundle.crt");
    request.limits = archiveLimits(DownloadPace(), digest.size);
    request.connections = connections;
    request.splitMinBytes = DownloadPace().splitMinBytes;
    auto hash = std::make_shared<ArchiveTap>(digest);
    auto stream = std::make_shared<install::StreamStage>(
        install::lineStageFolder(temp, line), temp / "release.zip", request.limits.minFreeBytes);
    request.tap = std::make_shared<BodyTaps>(std::vector<std::shared_ptr<BodyTap>>{hash, stream});
    std::uint64_t shown = 0; // as cheap as the launcher's progress slot
    const TransferResult result =
        asHttpDownload(request, [&](std::uint64_t now, std::uint64_t) { shown = now; });
    if (!result || !hash->mismatch().empty()) {
        std::fprintf(stderr, "download: %s\n", result ? "mismatch" : result.cause().c_str());
        (void)stream->abandon();
        return false;
    }
    phases.download = since(mark);
    if (const install::InstallOutcome staged = stream->complete("vantorium", "0.2.1"); !staged) {
        std::fprintf(stderr, "unpacking: %s\n", staged.cause().c_str());
        return false;
    }
    boost::filesystem::remove(result.savedPath);
    phases.complete = since(mark);
    const bool swapped =
        static_cast<bool>(install::swapInLine(line, temp, [](const std::string&) {}));
    phases.swap = since(mark);
    return swapped && shown > 0;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "install") {
        const auto start = std::chrono::steady_clock::now();
        Phases phases;
        const unsigned connections = argc == 7 ? std::strtoul(argv[6], nullptr, 10) : 4;
        const bool ok = installLine(argv[2], argv[3], argv[4], argv[5], connections, phases);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("ok=%d seconds=%.4f vmhwm_kib=%ld download=%.4f complete=%.4f swap=%.4f\n",
                    ok ? 1 : 0, elapsed.count(), peakResidentKib(), phases.download,
                    phases.complete, phases.swap);
        return ok ? 0 : 1;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: zip_stream_bench_driver <url> <zip file> <destination>\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    std::unique_ptr<std::FILE, FileCloser> zip(std::fopen(argv[2], "wb"));
    ZipStreamWorker extractor(argv[3]);
    bool ok = curl && zip;
    if (ok) {
        Sink sink{zip.get(), &extractor};
        curl_easy_setopt(curl.get(), CURLOPT_URL, argv[1]);
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, "curl-ca-bundle.crt");
        curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &onData);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
        ok = curl_easy_perform(curl.get()) == CURLE_OK;
        ok = std::fflush(zip.get()) == 0 && ok;
        ok = extractor.finish().ok() && ok;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("ok=%d seconds=%.4f vmhwm_kib=%ld\n", ok ? 1 : 0, elapsed.count(),
                peakResidentKib());
    return ok ? 0 : 1;
}
