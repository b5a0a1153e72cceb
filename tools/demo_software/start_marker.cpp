/*
 * Reads the version line, formats the UTC time and writes lines to the marker file, turning
 * failures into "unknown" or false.
 */
#include "start_marker.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace demo {

std::string readVersion(const char* argv0) {
    namespace fs = std::filesystem;
    fs::path folder = argv0 ? fs::path(argv0).parent_path() : fs::path();
    std::ifstream in(folder / kVersionFile);
    std::string version;
    if (!in || !std::getline(in, version)) {
        return "unknown";
    }
    // A file with CRLF line ends can leave '\r' after getline: "1.2 \r" becomes "1.2", and a line
    // of only spaces ends as "unknown".
    while (!version.empty() && (version.back() == '\r' || version.back() == ' ')) {
        version.pop_back();
    }
    return version.empty() ? "unknown" : version;
}

std::string utcTimestamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    const std::tm* utc = std::gmtime(&now); // single-threaded program
    if (utc) {
        parts = *utc;
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool writeMarkerLine(const std::string& line, bool append) {
    std::ofstream out(kMarkerFile, append ? std::ios::app : std::ios::trunc);
    out << line << '\n';
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested below.
    out.close();
    return static_cast<bool>(out);
}

} // namespace demo
