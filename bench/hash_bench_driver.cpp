// hash_bench_driver <MiB> <runs>: SHA-256 throughput of integrity::Sha256 (the
// platform back-end) and of libsodium's portable code, over an in-memory buffer
// fed in 16 KiB blocks as a download writes them. Prints the median of the runs.

#include "integrity/hex.h"
#include "integrity/sha256.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 16 * 1024;

// Sorts the rates and takes index size / 2: the third of 5, or the upper middle one of 4. There
// must be at least one run, which main ensures. Rates count 10^6 bytes, not MiB: 1 MiB in 0.01 s
// gives about 105.
template <typename Hash>
double medianMegabytesPerSecond(const std::string& data, int runs, Hash hash) {
    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        hash(data);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(data.size()) / seconds.count() / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // sodium_init returns 1 when already initialised, so only a negative result is a failure. It
    // has to precede randombytes_buf.
    if (argc != 3 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: hash_bench_driver <MiB> <runs>\n");
        return 2;
    }
    // The shift turns MiB into bytes: 64 becomes 67108864.
    const std::size_t size = std::strtoull(argv[1], nullptr, 10) << 20;
    const int runs = std::max(1, std::atoi(argv[2]));
    std::string data(size, '\0');
    randombytes_buf(data.data(), data.size());

    std::string ours, theirs;
    // Finishing and the hex conversion are timed in both variants alike. The digest leaves through
    // a captured string, so the two results can be compared.
    const double platform = medianMegabytesPerSecond(data, runs, [&](const std::string& d) {
        integrity::Sha256 hash;
        for (std::size_t at = 0; at < d.size(); at += kBlock) {
            // The last block may be shorter than kBlock, hence the minimum.
            hash.update(d.data() + at, std::min(kBlock, d.size() - at));
        }
        ours = integrity::toHex(hash.finish());
    });
    const double portable = medianMegabytesPerSecond(data, runs, [&](const std::string& d) {
        crypto_hash_sha256_state state;
        crypto_hash_sha256_init(&state);
        for (std::size_t at = 0; at < d.size(); at += kBlock) {
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(d.data() + at),
                                      std::min(kBlock, d.size() - at));
        }
        integrity::Sha256Digest digest;
        crypto_hash_sha256_final(&state, digest.data());
        theirs = integrity::toHex(digest);
    });
    std::printf("platform_mb_per_s=%.0f libsodium_mb_per_s=%.0f same_digest=%d\n", platform,
                portable, ours == theirs ? 1 : 0);
    // Differing digests fail the run, since the two speeds would then not measure the same work.
    return ours == theirs ? 0 : 1;
}
