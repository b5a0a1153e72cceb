#include "http/curl_share.h"

#include <array>
#include <mutex>

namespace {

// One lock per kind of shared data, as libcurl asks.
class Share {
public:
    // The run's share holds connections and TLS sessions too; the pool's only DNS.
    explicit Share(bool run) : m_share(curl_share_init()) {
        if (m_share == nullptr)
            return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        if (!run)
            return;
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    // Never cleaned up: detached download threads may still hold handles at exit.

    CURLSH* get() const { return m_share; }

private:
    CURLSH* m_share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->m_locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->m_locks.at(static_cast<std::size_t>(data)).unlock();
    }
};

[[nodiscard]] HttpOutcome useShare(CURL* curl, const Share& share) {
    if (share.get() == nullptr)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_share_init");
    if (curl_easy_setopt(curl, CURLOPT_SHARE, share.get()) != CURLE_OK)
        return HttpOutcome::failure(TransferFailure::Setup, "curl_easy_setopt CURLOPT_SHARE");
    return {};
}

} // namespace

HttpOutcome shareRunConnection(CURL* curl) {
    static Share* const s_run = new Share(true);
    return useShare(curl, *s_run);
}

HttpOutcome sharePoolDns(CURL* curl) {
    static Share* const s_pool = new Share(false);
    return useShare(curl, *s_pool);
}
