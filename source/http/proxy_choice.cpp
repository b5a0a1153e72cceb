#include "http/proxy_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The entries of a Windows proxy or bypass list: separated by ';', ',' or blanks.
std::vector<std::string> entries(const std::string& list) {
    std::vector<std::string> found;
    std::string entry;
    for (const char c : list) {
        if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!entry.empty())
                found.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (!entry.empty())
        found.push_back(entry);
    return found;
}

// "https=h:p" for the scheme, else the first entry without "scheme=" (meant for all).
std::string proxyEntryFor(const std::string& list, const std::string& scheme) {
    std::string forEvery;
    for (const std::string& entry : entries(list)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (forEvery.empty())
                forEvery = entry;
        } else if (lower(entry.substr(0, equals)) == scheme) {
            return entry.substr(equals + 1);
        }
    }
    return forEvery;
}

// "[scheme://][user:password@]host[:port][/]" as libcurl's proxy URL; the user
// information goes to `credentials`.
std::string proxyUrl(std::string entry, std::string& credentials) {
    std::string scheme = "http://";
    const std::size_t separator = entry.find("://");
    if (separator != std::string::npos) {
        scheme = lower(entry.substr(0, separator + 3));
        entry.erase(0, separator + 3);
    }
    entry = entry.substr(0, entry.find('/'));
    const std::size_t at = entry.rfind('@');
    std::string userInfo;
    if (at != std::string::npos) {
        userInfo = entry.substr(0, at);
        entry.erase(0, at + 1);
    }
    if (entry.empty())
        return std::string();
    const std::size_t colon = entry.rfind(':');
    const std::size_t bracket = entry.rfind(']');
    const bool hasPort =
        colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!hasPort && scheme == "http://")
        entry += ":80";
    credentials = userInfo;
    return scheme + (userInfo.empty() ? std::string() : userInfo + "@") + entry;
}

// A bypass entry without its port: "host:8080" gives "host", "[::1]:8080" gives "::1"
// (libcurl wants IPv6 addresses without brackets).
std::string withoutPort(const std::string& entry) {
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        return close == std::string::npos ? std::string() : entry.substr(1, close - 1);
    }
    if (std::count(entry.begin(), entry.end(), ':') == 1)
        return entry.substr(0, entry.find(':'));
    return entry;
}

// "10.*", "192.168.*" or "192.168.1.*" (trailing octets "*") as CIDR, "10.0.0.0/8";
// empty for anything else.
std::string ipv4Prefix(const std::string& entry) {
    std::vector<std::string> octets;
    std::size_t start = 0;
    for (std::size_t dot; (dot = entry.find('.', start)) != std::string::npos; start = dot + 1)
        octets.push_back(entry.substr(start, dot - start));
    octets.push_back(entry.substr(start));
    if (octets.size() > 4)
        return std::string();
    std::size_t fixed = 0;
    while (fixed < octets.size() && !octets[fixed].empty() && octets[fixed].size() <= 3 &&
           std::all_of(octets[fixed].begin(), octets[fixed].end(),
                       [](unsigned char c) { return std::isdigit(c); }) &&
           std::stoi(octets[fixed]) <= 255)
        ++fixed;
    if (fixed == 0 || fixed == octets.size() ||
        !std::all_of(octets.begin() + fixed, octets.end(),
                     [](const std::string& octet) { return octet == "*"; }))
        return std::string();
    std::string cidr;
    for (std::size_t i = 0; i < 4; ++i)
        cidr += (i ? "." : "") + (i < fixed ? octets[i] : std::string("0"));
    return cidr + "/" + std::to_string(8 * fixed);
}

// Whether `text` matches `pattern`, where '*' stands for any run of characters (the
// one wildcard of a Windows bypass entry). Written here: the standard library has no
// such match, and libcurl's list has no wildcard but a lone "*".
bool wildcardMatch(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

struct Bypass {
    std::vector<std::string> noProxy;
    bool direct = false; // an entry that NO_PROXY cannot say matched the host
};

// The bypass list as NO_PROXY, with the host decided at once where NO_PROXY cannot
// say it. Forms (a "scheme://" prefix limits an entry to that scheme; a port is
// dropped, so the entry holds for every port):
// - "name" stays "name"; libcurl also takes it for the name's subdomains;
// - "*.example.com" gives ".example.com", which libcurl takes for example.com as well;
// - "10.*", "192.168.*.*" give CIDR ranges, "10.0.0.0/8", "192.168.0.0/16";
// - "*" alone gives "*" (every host direct);
// - "<local>" (host names without a dot) and entries with other wildcards
//   ("intra*", "*.corp.*") have no NO_PROXY form: they are matched against the
//   download's host here and, when one matches, no proxy is set at all. A redirect
//   to another host is then also fetched directly, and one from a proxied host
//   to such a host goes through the proxy; libcurl decides the plain forms anew
//   for every host of a redirect chain.
// - Loopback ("localhost", 127.0.0.0/8, "::1") is added unless "<-loopback>" is listed.
Bypass readBypass(const std::string& list, const std::string& scheme, const std::string& host) {
    Bypass bypass;
    bool local = false;
    bool loopbackThroughProxy = false;
    for (const std::string& raw : entries(lower(list))) {
        if (raw == "<local>") {
            local = true;
            continue;
        }
        if (raw == "<-loopback>") {
            loopbackThroughProxy = true;
            continue;
        }
        std::string entry = raw;
        const std::size_t separator = entry.find("://");
        if (separator != std::string::npos) {
            if (entry.substr(0, separator) != scheme)
                continue;
            entry.erase(0, separator + 3);
        }
        entry = withoutPort(entry);
        if (entry.empty())
            continue;
        const std::string cidr = ipv4Prefix(entry);
        if (entry == "*" || entry.find('*') == std::string::npos)
            bypass.noProxy.push_back(entry);
        else if (!cidr.empty())
            bypass.noProxy.push_back(cidr);
        else if (entry.compare(0, 2, "*.") == 0 && entry.find('*', 1) == std::string::npos)
            bypass.noProxy.push_back(entry.substr(1));
        else if (wildcardMatch(entry, host))
            bypass.direct = true;
    }
    const bool ipv6 = host.find(':') != std::string::npos;
    if (local && !ipv6 && host.find('.') == std::string::npos)
        bypass.direct = true;
    if (!loopbackThroughProxy)
        bypass.noProxy.insert(bypass.noProxy.end(), {"localhost", "127.0.0.0/8", "::1"});
    return bypass;
}

} // namespace

bool proxyVariablesSet() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

ProxyChoice chooseProxy(const SystemProxySettings& settings, const std::string& scheme,
                        const std::string& host) {
    const std::string urlScheme = lower(scheme);
    std::string credentials;
    const std::string proxy = proxyUrl(proxyEntryFor(settings.proxy, urlScheme), credentials);
    if (proxy.empty())
        return {};
    std::string bareHost = lower(host);
    if (bareHost.size() >= 2 && bareHost.front() == '[' && bareHost.back() == ']')
        bareHost = bareHost.substr(1, bareHost.size() - 2);
    const Bypass bypass = readBypass(settings.bypass, urlScheme, bareHost);
    if (bypass.direct)
        return {};
    ProxyChoice choice;
    choice.proxy = proxy;
    choice.credentials = credentials;
    for (const std::string& entry : bypass.noProxy)
        choice.noProxy += (choice.noProxy.empty() ? "" : ",") + entry;
    return choice;
}
