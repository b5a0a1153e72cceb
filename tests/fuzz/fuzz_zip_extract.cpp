// Zip extraction on any bytes: it must return, and write nothing outside its destination.
#include "fuzz_files.h"
#include "zip/zip_extract.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>

namespace fs = boost::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path zip = fuzz::writeInput("archive.zip", data, size);
    const fs::path out = fuzz::scratch() / "out";
    (void)ExtractZip(zip, out, nullptr);
    // An archive entry such as "../x" would resolve from out to scratch()/x, so any name here
    // besides the two expected ones means extraction escaped.
    for (fs::directory_iterator it(fuzz::scratch()), end; it != end; ++it) {
        const fs::path name = it->path().filename();
        if (name != "archive.zip" && name != "out") {
            std::fprintf(stderr, "fuzz: extraction wrote %s outside its folder\n",
                         it->path().string().c_str());
            std::abort();
        }
    }
    // The scratch folder outlives this call, so out is removed before the next input; passing ec
    // keeps a failed removal from throwing.
    boost::system::error_code ec;
    fs::remove_all(out, ec);
    return 0;
}
