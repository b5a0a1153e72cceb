// The fixture of the resume tests: a vendor server holding one file, downloads of it
// into .temp/, and the server's log read as what each request asked for and was sent.
#pragma once

#include "http/http_download.h"

#include "transfer_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace resume_test {

// One logged request: "GET /path STATUS[ range=VALUE body=BYTES]".
struct Served {
    int status = 0;
    std::string range; // empty: the request carried no Range
    std::uint64_t body = 0;

    bool operator==(const Served& other) const {
        return status == other.status && range == other.range && body == other.body;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Served& served) {
    return out << served.status << " range=" << served.range << " body=" << served.body;
}

inline Served parseServed(const std::string& line) {
    std::istringstream fields(line);
    std::string method, path, field;
    Served served;
    fields >> method >> path >> served.status;
    while (fields >> field) {
        if (field.rfind("range=", 0) == 0)
            served.range = field.substr(6);
        else if (field.rfind("body=", 0) == 0)
            served.body = std::stoull(field.substr(5));
    }
    return served;
}

// Each of the server's log lines, parsed.
inline std::vector<Served> parseServed(const std::vector<std::string>& lines) {
    std::vector<Served> found;
    for (const std::string& line : lines)
        found.push_back(parseServed(line));
    return found;
}

inline std::string from(std::uint64_t first) {
    return "bytes=" + std::to_string(first) + "-";
}

using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

class ResumeTest : public TransferTest {
protected:
    static constexpr std::size_t s_size = 300000;
    const std::string content = test_support::patternBytes(s_size);

    void SetUp() override {
        test_support::write_file(site / "dir/file.bin", content);
        start();
    }

    // Downloads `path` into .temp/; the file's bytes, or "failed: CAUSE".
    std::string fetch(const std::string& path, const TransferLimits& limits = {},
                      ProgressCallback progress = {}) {
        DownloadRequest ask = request(url(path));
        ask.limits = limits;
        testing::internal::CaptureStderr();
        const TransferResult result = asHttpDownload(ask, std::move(progress));
        errors = testing::internal::GetCapturedStderr();
        return result ? test_support::read_file(result.savedPath.string())
                      : "failed: " + result.cause();
    }

    std::vector<Served> served(const std::string& path) const {
        return parseServed(requestsFor(path));
    }

    std::string errors;
};

} // namespace resume_test
