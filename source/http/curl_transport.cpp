#include "http/curl_transport.h"

#include "http/proxy_choice.h"
#include "platform/system_proxy.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <cctype>
#include <memory>
#include <utility>

namespace fs = boost::filesystem;

namespace {

bool startsWithHttps(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    }
    return true;
}

// The URL's scheme and host as libcurl reads them; false when it cannot.
[[nodiscard]] bool schemeAndHost(const std::string& url, std::string& scheme, std::string& host) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    for (auto [part, text] :
         {std::pair{CURLUPART_SCHEME, &scheme}, std::pair{CURLUPART_HOST, &host}}) {
        char* value = nullptr;
        if (curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK)
            return false;
        *text = value;
        curl_free(value);
    }
    return true;
}

[[nodiscard]] HttpOutcome refused(const char* setting) {
    return HttpOutcome::failure(TransferFailure::Setup, setting);
}

} // namespace

HttpOutcome restrictTransport(CURL* curl, const std::string& url, const fs::path& trustFile) {
    if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_PROTOCOLS_STR");
    const char* redirects = startsWithHttps(url) ? "https" : "http,https";
    if (curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirects) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_REDIR_PROTOCOLS_STR");
    boost::system::error_code ec;
    if (trustFile.empty() || !fs::is_regular_file(trustFile, ec))
        return {};
    if (curl_easy_setopt(curl, CURLOPT_CAINFO, trustFile.string().c_str()) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_CAINFO");
    // A private CA seldom publishes revocation lists: Schannel checks revocation where it can
    // and does not refuse the server when it cannot. Other TLS back-ends ignore the flag.
    if (curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_SSL_OPTIONS");
    return {};
}

HttpOutcome applyLimits(CURL* curl, const TransferLimits& limits) {
    if (limits.connectTimeoutSeconds > 0 &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_CONNECTTIMEOUT");
    if (limits.lowSpeedBytesPerSecond > 0 && limits.lowSpeedSeconds > 0 &&
        (curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond) !=
             CURLE_OK ||
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds) != CURLE_OK))
        return refused("curl_easy_setopt CURLOPT_LOW_SPEED_LIMIT");
    if (limits.deadlineSeconds > 0 &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.deadlineSeconds) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_TIMEOUT");
    if (limits.maxBytes > 0 &&
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits.maxBytes)) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_MAXFILESIZE_LARGE");
    return {};
}

HttpOutcome applySystemProxy(CURL* curl, const std::string& url, std::string& proxy) {
    if (proxyVariablesSet())
        return {};
    const SystemProxySettings settings = readSystemProxySettings();
    std::string scheme;
    std::string host;
    if (settings.proxy.empty() || !schemeAndHost(url, scheme, host))
        return {};
    const ProxyChoice choice = chooseProxy(settings, scheme, host);
    if (choice.proxy.empty())
        return {};
    addReportSecret(choice.credentials);
    proxy = choice.proxy;
    if (curl_easy_setopt(curl, CURLOPT_PROXY, choice.proxy.c_str()) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_PROXY");
    if (curl_easy_setopt(curl, CURLOPT_NOPROXY, choice.noProxy.c_str()) != CURLE_OK)
        return refused("curl_easy_setopt CURLOPT_NOPROXY");
    return {};
}
