// What a download uses when the system's proxy settings (platform/system_proxy.h)
// apply: libcurl honours its proxy variables by itself, so these settings are taken
// only when none of those variables is set. Pure (proxyVariablesSet reads the
// environment); any thread.
#pragma once

#include "platform/system_proxy.h"

#include <string>

struct ProxyChoice {
    std::string proxy;   // CURLOPT_PROXY, "http://host:port"; empty: the host is reached directly
    std::string noProxy; // CURLOPT_NOPROXY: the hosts that go direct, comma separated
    std::string credentials; // "user:password" written into `proxy`, kept out of every report
};

// Whether any of the variables that libcurl takes its proxy from is set (not empty):
// http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy, NO_PROXY.
[[nodiscard]] bool proxyVariablesSet();

// The choice for a download from `host` (as in its URL, an IPv6 address in brackets)
// over `scheme` ("http" or "https", lower case) under `settings`:
// - the proxy: the scheme's own entry of a per-scheme list, else the list's entry for
//   every scheme; without a port, port 80 (WinHTTP's default; libcurl's is 1080);
//   without a scheme, "http://" (a CONNECT tunnel through a plain HTTP proxy);
// - the bypass list, each entry separated by ';' or blanks, as libcurl's NO_PROXY
//   list (see proxy_choice.cpp for each form); loopback hosts go direct unless
//   the list holds "<-loopback>", as on Windows.
// An empty `proxy` when the settings name none for the scheme, or when the bypass
// list sends `host` direct in a way NO_PROXY cannot say ("<local>", inner wildcards).
[[nodiscard]] ProxyChoice chooseProxy(const SystemProxySettings& settings,
                                      const std::string& scheme, const std::string& host);
