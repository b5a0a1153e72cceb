#include "transfer/download_task.h"

#include "transfer/http_download.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Everything one worker thread owns.
struct DownloadJob {
    std::string url;
    std::string destination;
    std::function<void(const char*)> done;
    std::function<void()> error;
    ProgressCallback progress;
};

// The starting thread waits here until the worker has taken the job.
struct Handover {
    std::mutex mutex;
    std::condition_variable taken;
    std::unique_ptr<DownloadJob> job;
    bool ready = false;
};

void reportException(const char* where, const char* what) {
    std::fprintf(stderr, "Error[startDownloadTask]: %s <%s> failed.\n", where, what);
}

// Runs `call`, reporting instead of propagating an exception.
template <typename Call> void guarded(const char* where, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        reportException(where, e.what());
    } catch (...) {
        reportException(where, "unknown exception");
    }
}

// Exactly one of done or error follows the download. An exception from the download (the
// file system, or `progress`) counts as a failed download; one from `done` or `error` is
// reported and ends the task, so error never follows done.
void runJob(DownloadJob& job) {
    std::string savedPath;
    bool downloaded = false; // stays false when the download throws
    guarded("download", [&] {
        downloaded = asHttpDownload(job.url, job.destination, &savedPath, job.progress);
    });
    if (downloaded) {
        if (job.done)
            guarded("done callback", [&] { job.done(savedPath.c_str()); });
    } else if (job.error) {
        guarded("error callback", [&] { job.error(); });
    }
}

// The handover is shared so that neither side touches it after the other has let it go.
void workerBody(std::shared_ptr<Handover> handover) {
    std::unique_ptr<DownloadJob> job;
    {
        std::lock_guard<std::mutex> lock(handover->mutex);
        job = std::move(handover->job);
        handover->ready = true;
        handover->taken.notify_one();
    }
    handover.reset();
    runJob(*job);
}

} // namespace

void startDownloadTask(const std::string& url, const std::string& destination,
                       TaskCallbacks callbacks) {
    auto handover = std::make_shared<Handover>();
    handover->job.reset(new DownloadJob{url, destination, std::move(callbacks.done),
                                        std::move(callbacks.error), std::move(callbacks.progress)});
    std::thread worker(&workerBody, handover);
    {
        std::unique_lock<std::mutex> lock(handover->mutex);
        handover->taken.wait(lock, [&] { return handover->ready; });
    }
    worker.detach();
}
