// Command-line driver that runs one asHttpDownload or one ExtractZip and reports
// how it went, for bench/transfers. Linux only: peak memory is VmHWM of
// /proc/self/status, which (unlike ru_maxrss) starts afresh at exec.
//
//   transfer_bench_driver download <url> <destination>
//   transfer_bench_driver extract <zip> <destination>
//
// Prints one line "ok=<0|1> seconds=<wall> vmhwm_kib=<peak> progress_calls=<n>
// last=<now>/<total>" and exits with 0 on success, 1 on failure, 2 on bad usage.
#include "http/http_download.h"
#include "zip/zip_extract.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct ProgressCount {
    std::uint64_t calls = 0;
    std::uint64_t now = 0;
    std::uint64_t total = 0;
};

long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10); // "VmHWM:   1234 kB"
        }
    }
    return -1;
}

int usage() {
    std::fprintf(stderr, "usage: transfer_bench_driver download <url> <destination>\n"
                         "       transfer_bench_driver extract <zip> <destination>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    const std::string mode = argv[1];
    if (mode != "download" && mode != "extract") {
        return usage();
    }
    // A cheap receiver, as the launcher's own one only posts a small record.
    ProgressCount count;
    ProgressCallback progress = [&count](std::uint64_t now, std::uint64_t total) {
        ++count.calls;
        count.now = now;
        count.total = total;
    };

    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (mode == "download") {
        // A destination ending in "/" is a folder; the CA bundle is read from the work folder.
        const std::string destination = argv[3];
        const bool folder = !destination.empty() && destination.back() == '/';
        const DownloadRequest request =
            folder ? DownloadRequest::intoFolder(argv[2], destination, "curl-ca-bundle.crt")
                   : DownloadRequest::toFile(argv[2], destination, "curl-ca-bundle.crt");
        ok = static_cast<bool>(asHttpDownload(request, progress));
    } else {
        ok = static_cast<bool>(ExtractZip(argv[2], argv[3], progress));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("ok=%d seconds=%.4f vmhwm_kib=%ld progress_calls=%llu last=%llu/%llu\n", ok ? 1 : 0,
                elapsed.count(), peakResidentKib(), static_cast<unsigned long long>(count.calls),
                static_cast<unsigned long long>(count.now),
                static_cast<unsigned long long>(count.total));
    return ok ? 0 : 1;
}
