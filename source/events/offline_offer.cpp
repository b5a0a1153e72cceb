/*
 * Holds at most one offered line in a mutex-guarded slot; a later offer replaces an earlier one,
 * and accepting empties it.
 */
#include "events/offline_offer.h"

#include "launcher/launcher.h"

#include <mutex>
#include <optional>

namespace {

// Never destroyed: a worker may offer while the process ends.
std::mutex& s_offer_mutex = *new std::mutex;
std::optional<RequestedLine>& s_offer = *new std::optional<RequestedLine>;

} // namespace

void offerOfflineStart(const RequestedLine& line) {
    std::lock_guard<std::mutex> lock(s_offer_mutex);
    s_offer = line;
}

bool offlineStartOffered() {
    std::lock_guard<std::mutex> lock(s_offer_mutex);
    return s_offer.has_value();
}

bool acceptOfflineStart() {
    std::optional<RequestedLine> line;
    {
        std::lock_guard<std::mutex> lock(s_offer_mutex);
        // Taking the line out lets a second accept find nothing, and the start below runs without
        // the mutex.
        line.swap(s_offer);
    }
    if (!line || s_launcher == nullptr)
        return false;
    s_launcher->startInstalledLine(*line);
    return true;
}
