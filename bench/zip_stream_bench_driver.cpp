// Command-line driver that downloads a zip with libcurl and unpacks it while it arrives
// (ZipStreamWorker fed from the write callback, so that inflating runs on a thread of its
// own; the zip also written to a file as the launcher keeps it), for bench/stream_unpack.
// Linux only: peak memory is VmHWM.
//
//   zip_stream_bench_driver <url> <zip file> <destination folder>
//
// Trusts ./curl-ca-bundle.crt. Prints one line "ok=<0|1> seconds=<wall> vmhwm_kib=<peak>"
// and exits with 0 on success, 1 on failure, 2 on bad usage.
#include "transfer/zip_stream_worker.h"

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

} // namespace

int main(int argc, char** argv) {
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
