/*
 * Decides under one mutex whether a slow manifest gets its popup. A detached thread waits until
 * the delay runs out or manifestSettled sets the flag; if the popup went up first, shown tells
 * manifestSettled there is one to close.
 */
#include "events/manifest_wait.h"

#include "events/event_queue.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

struct ManifestWait {
    std::mutex mutex;
    std::condition_variable settledSignal;
    bool settled = false;
    bool shown = false;
};

// Never destroyed: the timer thread may still wait while the process ends.
ManifestWait& s_wait = *new ManifestWait;

void postProgress(const char* title, float fraction) {
    const c2ProgressEvent progress = makeProgressEvent(title, "", fraction);
    postEvent(progress.message.event, sizeof progress);
}

} // namespace

float indeterminateFraction() {
    return std::numeric_limits<float>::quiet_NaN();
}

bool isIndeterminate(float fraction) {
    return std::isnan(fraction);
}

void manifestStarted(std::chrono::milliseconds delay) {
    std::thread([delay] {
        std::unique_lock<std::mutex> lock(s_wait.mutex);
        // The predicate also catches a manifest that settled before this wait began, whose
        // notification nobody heard.
        if (s_wait.settledSignal.wait_for(lock, delay, [] { return s_wait.settled; }))
            return;
        s_wait.shown = true;
        // Posted with the mutex still held, so the closing record cannot be posted before this
        // one.
        postProgress(kCheckingTitle, indeterminateFraction());
    }).detach();
}

void manifestSettled(bool arrived) {
    std::lock_guard<std::mutex> lock(s_wait.mutex);
    s_wait.settled = true;
    s_wait.settledSignal.notify_all();
    if (s_wait.shown && arrived)
        postProgress("", 0.0f); // an empty title closes the progress popup
}
