// A vendor server on a site folder, and a working folder (the current directory during a
// test) that trusts the server's CA the way the launcher's folder does: a curl-ca-bundle.crt
// in it, named as the request's trust file.
#pragma once

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/vendor_server.h"

#include "http/download_request.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <string>

class TransferTest : public ::testing::Test {
protected:
    test_support::TempDir site{"transfer-site"};
    test_support::TempDir work{"transfer-work"};
    std::unique_ptr<test_support::VendorServer> server;
    std::unique_ptr<test_support::ScopedCurrentDir> inWork;

    // Subclasses write files below `site` first, then call start().
    void start(bool trustServer = true) {
        server = std::make_unique<test_support::VendorServer>(site.path());
        if (trustServer)
            boost::filesystem::copy_file(server->caFile(), work / "curl-ca-bundle.crt");
        inWork = std::make_unique<test_support::ScopedCurrentDir>(work.path());
    }

    void TearDown() override { inWork.reset(); }

    std::string url(const std::string& path) const { return server->url(path); }

    // A request for `address` trusting the working folder's bundle; a destination
    // ending in "/" is a folder, anything else the file itself.
    DownloadRequest request(const std::string& address,
                            const std::string& destination = ".temp/") const {
        const boost::filesystem::path trust = work / "curl-ca-bundle.crt";
        if (!destination.empty() && destination.back() == '/')
            return DownloadRequest::intoFolder(
                address, destination.substr(0, destination.size() - 1), trust);
        return DownloadRequest::toFile(address, destination, trust);
    }

    // Request lines that the server logged for `path` (e.g. "GET /x 404").
    std::vector<std::string> requestsFor(const std::string& path) const {
        std::vector<std::string> found;
        for (const std::string& line : server->requests()) {
            if (line.compare(0, 5 + path.size(), "GET /" + path) == 0 &&
                line.size() > 5 + path.size() && line[5 + path.size()] == ' ')
                found.push_back(line);
        }
        return found;
    }
};
