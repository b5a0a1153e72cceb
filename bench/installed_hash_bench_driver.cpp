// The hashing of an installed line before a patch, for bench/installed_hashes: lists every
// regular file below <folder> (its size as the list's), hashes them as a patch does and
// prints "files=N kept=K seconds=S read_bytes=R" (R: what the process read, /proc/self/io's
// rchar, so a digest taken from the cache reads nothing).
//
//   installed_hash_bench_driver <folder> <cache file, or "-" for none>
#include "install/installed_hashes.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

unsigned long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

FileList listOf(const fs::path& folder) {
    FileList list;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (!fs::is_regular_file(it->symlink_status()))
            continue;
        FileListEntry entry;
        entry.size = fs::file_size(it->path());
        entry.name = it->path().lexically_relative(folder).generic_string();
        list.entries.push_back(entry);
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: installed_hash_bench_driver <folder> <cache file|->\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const FileList list = listOf(folder);
    const fs::path cache = std::string(argv[2]) == "-" ? fs::path() : fs::path(argv[2]);
    const unsigned long long before = bytesRead();
    const auto start = std::chrono::steady_clock::now();
    const auto found = install::hashInstalled(folder, list, cache, {});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("files=%zu kept=%zu seconds=%.3f read_bytes=%llu\n", list.entries.size(),
                found.size(), took.count(), bytesRead() - before);
    return found.size() == list.entries.size() ? 0 : 1;
}
