/*
 * Strips credentials, queries and fragments from URLs within free text, then masks the given
 * secrets. redactLine looks for "://", widens each hit to the full URL, hands that piece to
 * redactUrl and copies the text between URLs unchanged. Secrets are replaced last, over the
 * assembled line, so they are also masked in what is left of a URL.
 */
#include "report/redact.h"

#include <cctype>

namespace {

bool endsUrl(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '<' || c == '>' || c == '"' ||
           c == '\'';
}

bool schemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

void replaceAll(std::string& text, const std::string& secret) {
    if (secret.empty())
        return;
    static const std::string s_mask = "***";
    // The search resumes after the mask just written; otherwise a secret such as "*" would match
    // inside it forever.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + s_mask.size())) {
        text.replace(at, secret.size(), s_mask);
    }
}

} // namespace

std::string redactUrl(const std::string& url) {
    const std::size_t marker = url.find("://");
    const std::size_t hostStart = marker == std::string::npos ? 0 : marker + 3;
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    std::string authority = url.substr(
        hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    // The last @ counts, so a password that contains one is removed whole: u:p@q@host becomes
    // host.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    std::string rest = hostEnd == std::string::npos ? std::string() : url.substr(hostEnd);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return url.substr(0, hostStart) + authority + rest;
}

std::string redactLine(const std::string& text, const std::vector<std::string>& secrets) {
    std::string out;
    std::size_t copied = 0;
    std::size_t marker = text.find("://");
    while (marker != std::string::npos) {
        // Walks back over the scheme, but not past `copied`, so text already written is not
        // repeated.
        std::size_t start = marker;
        while (start > copied && schemeCharacter(text[start - 1]))
            --start;
        std::size_t end = marker + 3;
        while (end < text.size() && !endsUrl(text[end]))
            ++end;
        out += text.substr(copied, start - copied);
        out += redactUrl(text.substr(start, end - start));
        copied = end;
        marker = text.find("://", end);
    }
    out += text.substr(copied);
    for (const std::string& secret : secrets)
        replaceAll(out, secret);
    return out;
}
