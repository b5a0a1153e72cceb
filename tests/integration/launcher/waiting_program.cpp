// Stands in for the software while the user still runs it: it writes READY, then runs until
// RELEASE exists (two minutes at most, then status 1).
//   waiting_program READY RELEASE
// A program rather than a script, so that its own file is the process's image.
#include "platform/arguments.h"
#include "platform/file_open.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <thread>

namespace fs = boost::filesystem;

int main(int rawArgc, char** rawArgv) {
    Utf8Arguments arguments(rawArgc, rawArgv);
    if (arguments.argc() != 3)
        return 2;
    const fs::path ready = arguments.argv()[1];
    const fs::path release = arguments.argv()[2];
    if (!openFile(ready, "wb"))
        return 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    boost::system::error_code ec;
    while (!fs::exists(release, ec)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
