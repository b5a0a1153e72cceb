/*
 * Moves unwanted folders out of the way with a rename and deletes them later on one worker thread.
 * setAsideForDiscard() gives a folder a numbered name, and discardInBackground() lists the folders
 * with such names and hands the list to the worker. The thread object is shared under a mutex by
 * the start, the wait and the static destructor.
 */
#include "install/discard.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

const char* const s_routine = "discard";
// Shared by the renaming and the search; a folder under another prefix would not be found again.
const std::string s_discardPrefix = "discard-";

// The worker of the process; joined by waitForDiscards() or when the process ends through
// exit() (a joinable std::thread would end the process in its destructor).
struct DiscardWorker {
    std::mutex mutex;
    std::thread thread;
    ~DiscardWorker() { join(); }
    void join() {
        // Held during the whole join: a second caller waits here and then finds nothing left to
        // join.
        const std::lock_guard<std::mutex> lock(mutex);
        if (thread.joinable())
            thread.join();
    }
};
DiscardWorker s_worker;

std::vector<fs::path> discardFolders(const fs::path& tempDir) {
    std::vector<fs::path> folders;
    boost::system::error_code ec;
    for (fs::directory_iterator it(tempDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // symlink_status does not follow links, so a link to a folder is not listed.
        if (name.compare(0, s_discardPrefix.size(), s_discardPrefix) == 0 &&
            fs::is_directory(it->symlink_status()))
            folders.push_back(it->path());
    }
    return folders;
}

// An exception leaving a thread's function would end the process.
void removeDiscarded(const std::vector<fs::path>& folders) noexcept {
    try {
        swapStep("discard-begun");
        for (const fs::path& folder : folders)
            (void)removeTree(folder, s_routine);
    } catch (const std::exception& e) { // a name that could not be made: the next start tries
        report(ReportLevel::Error, s_routine, std::string("removal ended (") + e.what() + ").");
    }
}

} // namespace

bool setAsideForDiscard(const fs::path& folder, const fs::path& tempDir) {
    boost::system::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        const fs::path aside = tempDir / (s_discardPrefix + std::to_string(n));
        // Skips numbers still taken: with "discard-1" present the folder becomes "discard-2".
        if (present(aside))
            continue;
        fs::rename(folder, aside, ec);
        if (!ec)
            return true;
        // A failed rename is not tried under further numbers; the folder is deleted in place, on
        // the calling thread.
        break;
    }
    return removeTree(folder, s_routine);
}

void discardInBackground(const fs::path& tempDir) {
    std::vector<fs::path> folders = discardFolders(tempDir);
    if (folders.empty())
        return;
    const std::lock_guard<std::mutex> lock(s_worker.mutex);
    // A finished thread stays joinable until it is joined, so a second call does nothing unless
    // waitForDiscards() ran in between.
    if (s_worker.thread.joinable())
        return;
    try {
        s_worker.thread = std::thread(removeDiscarded, std::move(folders));
    } catch (const std::exception& e) {
        report(ReportLevel::Warning, s_routine,
               std::string("no thread to remove what <") + tempDir.string() +
                   "> holds to discard (" + e.what() + "); the next start removes it.");
    }
}

void waitForDiscards() {
    s_worker.join();
}

} // namespace install
