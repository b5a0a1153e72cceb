// Test helpers: the vendor site a launcher under test talks to, and what the
// popups are expected to show. Failures throw std::runtime_error.
#pragma once

#include "x_session.h"

#include <cstddef>
#include <string>

namespace gui_test {

// The software's stub executable writes this file into its working folder.
constexpr const char* kStartedMarker = "vantorium-1.3.x/started.marker";

// `bytes` of incompressible data, the same at every call: the payload of a site's zip.
std::string sitePayload(std::size_t bytes);

// Writes site/vantorium-1.3.0.zip (the stub "vantorium" and `payloadBytes` of
// incompressible data, stored) and site/version_update_info.xml naming
// launcher 0.2.2 and release 1.3.0 at `zipUrl`.
void writeSite(const std::string& site, const std::string& zipUrl, std::size_t payloadBytes);

// A pixel of resources/textures/popup_bg.png of the build.
Rgb headerPixel(int x, int y);

// Window pixels (popup layout: 506 x 206 with a 70 pixel header).
constexpr int kBarLeft = 43, kBarRight = 463, kBarTop = 138, kBarBottom = 154;
constexpr Rgb kBarFill{97, 172, 237};
constexpr Rgb kBarTrack{240, 240, 240};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kTextGrey{103, 103, 103};

// The horizontal extent [min, max] of near-white title pixels in the header.
struct Span {
    int min;
    int max;
};
// Scans left of the close cross.
constexpr int kTitleScanRight = 460;
Span titleSpan(const Screenshot& shot);

} // namespace gui_test
