// Streaming extraction on any bytes, fed in pieces whose size the input's last byte picks:
// it must return, and write nothing outside its destination.
#include "fuzz_files.h"
#include "zip/zip_stream.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>

namespace fs = boost::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path out = fuzz::scratch() / "out";
    const std::size_t chunk = size == 0 ? 1 : 1 + data[size - 1];
    (void)unpackZipStream(data, size, chunk, out.string());
    for (fs::directory_iterator it(fuzz::scratch()), end; it != end; ++it) {
        if (it->path().filename() != "out") {
            std::fprintf(stderr, "fuzz: streaming extraction wrote %s outside its folder\n",
                         it->path().string().c_str());
            std::abort();
        }
    }
    boost::system::error_code ec;
    fs::remove_all(out, ec);
    return 0;
}
