// What never reaches a console line or the log: the user name and password of a
// URL, its query and fragment, and any text registered as secret. Pure; any thread.
#pragma once

#include <string>
#include <vector>

// `text` with every URL ("scheme://...", up to a blank, a quote or an angle
// bracket) cut to scheme, host, port and path, and every occurrence of a
// non-empty `secrets` entry replaced by "***".
[[nodiscard]] std::string redactLine(const std::string& text,
                                     const std::vector<std::string>& secrets = {});

// `url` without user information, query and fragment.
[[nodiscard]] std::string redactUrl(const std::string& url);
