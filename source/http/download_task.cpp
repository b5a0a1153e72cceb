#include "http/download_task.h"

#include "http/location_download.h"

#include "report/report.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Everything one worker thread owns.
struct DownloadJob {
    DownloadRequest request;
    TaskCallbacks callbacks;
};

// The starting thread waits here until the worker has taken the job.
struct Handover {
    std::mutex mutex;
    std::condition_variable taken;
    std::unique_ptr<DownloadJob> job;
    bool ready = false;
};

// Runs `call`, reporting instead of propagating an exception; the exception's text, or
// empty when none was thrown.
template <typename Call> std::string guarded(const char* where, Call&& call) {
    std::string what;
    try {
        call();
        return what;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    reportFailedOn("startDownloadTask", where, what);
    return what;
}

// Exactly one of done or error follows the download. An exception from the download (the
// file system, or `progress`) counts as a failed download; one from `done` or `error` is
// reported and ends the task, so error never follows done.
void runJob(DownloadJob& job) {
    TaskCallbacks& callbacks = job.callbacks;
    TransferResult result = TransferResult::failed(TransferFailure::Exception, std::string());
    const std::string thrown = guarded(
        "download", [&] { result = downloadFromLocations(job.request, callbacks.progress); });
    if (!thrown.empty())
        result.detail = thrown;
    if (result) {
        if (callbacks.done)
            (void)guarded("done callback", [&] { callbacks.done(result.savedPath); });
    } else if (callbacks.error) {
        (void)guarded("error callback", [&] { callbacks.error(result); });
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

void startDownloadTask(const DownloadRequest& request, TaskCallbacks callbacks) {
    auto handover = std::make_shared<Handover>();
    handover->job.reset(new DownloadJob{request, std::move(callbacks)});
    std::thread worker(&workerBody, handover);
    {
        std::unique_lock<std::mutex> lock(handover->mutex);
        handover->taken.wait(lock, [&] { return handover->ready; });
    }
    worker.detach();
}
