/*
 * Builds the download site for a launcher under test and supplies the pixel values its popups are
 * checked against. writeSite packs the bytes of sitePayload into a zip beside a manifest that
 * points to it. headerPixel reads an expected colour from the texture in the build folder, while
 * titleSpan measures what a screenshot really shows.
 */
#include "site.h"

#include "support/files.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <algorithm>
#include <memory>
#include <random>
#include <stb_image.h>
#include <stdexcept>

namespace gui_test {

std::string sitePayload(std::size_t bytes) {
    // The seed is fixed and the C++ standard defines the output of mt19937, so the bytes are the
    // same on every run.
    std::mt19937 random(7);
    std::string payload(bytes, '\0');
    for (char& c : payload)
        c = static_cast<char>(random());
    return payload;
}

void writeSite(const std::string& site, const std::string& zipUrl, std::size_t payloadBytes) {
    const std::string payload = sitePayload(payloadBytes);
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    test_support::ZipBuilder()
        .unixFile("vantorium", "#!/bin/sh\necho started > started.marker\n", 0755)
        .file("payload.bin", payload, stored)
        .write(site + "/vantorium-1.3.0.zip");
    // zipUrl goes into the XML unescaped, so it must not contain characters such as & or a double
    // quote. No file is written for the ".unused" address.
    test_support::write_file(site + "/version_update_info.xml",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<root>\n"
                             "  <launcher0.2 version=\"0.2.2\" url=\"" +
                                 zipUrl +
                                 ".unused\"/>\n"
                                 "  <vantorium major=\"1\" minor=\"3\" patch=\"0\" url=\"" +
                                 zipUrl + "\"/>\n</root>\n");
}

Rgb headerPixel(int x, int y) {
    const std::string path = test_support::binaryDir() + "/resources/textures/popup_bg.png";
    int w = 0;
    int h = 0;
    int channels = 0;
    // The last argument makes stb_image return four bytes per pixel whatever the file holds, which
    // the offset below relies on. A failed load gives null and ends in the exception.
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &w, &h, &channels, 4), stbi_image_free);
    if (!pixels || x < 0 || y < 0 || x >= w || y >= h)
        throw std::runtime_error("cannot read " + path);
    const unsigned char* p = pixels.get() + (static_cast<std::size_t>(y) * w + x) * 4;
    return Rgb{p[0], p[1], p[2]};
}

Span titleSpan(const Screenshot& shot) {
    // The span starts inverted. If no pixel matches in a 506 pixel wide shot, it stays {506, -1},
    // and its width of -507 fails the tests' width checks.
    Span span{shot.width(), -1};
    // Only rows 10 to 61 are read, which keeps the scan inside the 70 pixel header and off the
    // white body below, where background would pass for title.
    for (int y = 10; y < 62; ++y) {
        for (int x = 0; x < std::min(shot.width(), kTitleScanRight); ++x) {
            const Rgb p = shot.at(x, y);
            if (p.r >= 235 && p.g >= 235 && p.b >= 235) {
                span.min = std::min(span.min, x);
                span.max = std::max(span.max, x);
            }
        }
    }
    return span;
}

} // namespace gui_test
