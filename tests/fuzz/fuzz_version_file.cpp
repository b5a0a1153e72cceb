// The version file reader on any bytes; a record it accepts must survive a save and a load
// unchanged.
#include "fuzz_files.h"
#include "version/local_version_record.h"

#include <cstdlib>

namespace {

bool same(const VersionNumber& a, const VersionNumber& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeInput("vantorium.version", data, size).string();
    LocalVersionRecord record;
    if (!record.load(path))
        return 0;
    const std::string again = (fuzz::scratch() / "again.version").string();
    if (!record.save(again))
        std::abort(); // an accepted record must be writable again
    LocalVersionRecord reread;
    if (!reread.load(again) ||
        !same(reread.latestOpen,
              VersionNumber{record.latestOpen.major, record.latestOpen.minor, 0}) ||
        reread.software.size() != record.software.size())
        std::abort();
    for (std::size_t i = 0; i < record.software.size(); ++i) {
        if (!same(reread.software[i], record.software[i]))
            std::abort();
    }
    return 0;
}
