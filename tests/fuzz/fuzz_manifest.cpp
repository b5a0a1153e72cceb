// The manifest reader on any bytes: it must return, never crash, and keep what it read whole;
// and the split reader must give what the whole-document parse gives.
#include "fuzz_files.h"
#include "version/update_manifest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeInput("version_update_info.xml", data, size).string();
    UpdateManifest manifest;
    (void)manifest.readLauncher(path, "launcher0.2");
    UpdateManifest releases;
    if (releases.readReleases(path, "vantorium")) {
        for (const SoftwareRelease& release : releases.releases) {
            if (release.url.size() > size) // a value never grows beyond its document
                std::abort();
        }
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!(ManifestDocument::parse(bytes) == ManifestDocument::parseWhole(bytes)))
        std::abort();
    return 0;
}
