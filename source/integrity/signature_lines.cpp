#include "integrity/signature_lines.h"

#include <sodium.h>

#include <algorithm>

namespace integrity {

namespace {

constexpr std::string_view kPrefix = "<!--ed25519:";
constexpr std::string_view kSuffix = "-->";
constexpr std::size_t kBase64Size = 88; // 64 bytes, padded

struct Line {
    std::size_t start;     // first byte of the line
    std::string_view text; // without LF, or CR LF
};

// The line that ends just before `end` (the end of the bytes, or just past an LF).
Line lineBefore(std::string_view bytes, std::size_t end) {
    std::size_t textEnd = end;
    if (bytes[end - 1] == '\n') {
        --textEnd;
        if (textEnd > 0 && bytes[textEnd - 1] == '\r') {
            --textEnd;
        }
    }
    const std::size_t lf = textEnd == 0 ? std::string_view::npos : bytes.rfind('\n', textEnd - 1);
    const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    return {start, bytes.substr(start, textEnd - start)};
}

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// libsodium's decoder refuses characters outside the standard alphabet, a
// missing padding and non-zero unused bits, so each signature has one spelling.
bool readSignatureLine(std::string_view text, Signature& signature) {
    if (text.size() != kPrefix.size() + kBase64Size + kSuffix.size() ||
        text.substr(0, kPrefix.size()) != kPrefix ||
        text.substr(text.size() - kSuffix.size()) != kSuffix) {
        return false;
    }
    const std::string_view base64 = text.substr(kPrefix.size(), kBase64Size);
    std::size_t length = 0;
    const char* end = nullptr;
    return base64.substr(kBase64Size - 2) == "==" &&
           sodium_base642bin(signature.data(), signature.size(), base64.data(), base64.size(),
                             nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == signature.size() && end == base64.data() + base64.size();
}

bool holdsPrefix(std::string_view text) {
    return text.find(kPrefix) != std::string_view::npos;
}

} // namespace

SignatureLines splitSignatureLines(std::string_view bytes, SignedBytes& out) {
    std::vector<Signature> signatures;
    std::size_t end = bytes.size();
    std::size_t firstSignature = bytes.size();
    // From the end upwards over signature lines and blank lines.
    while (end > 0) {
        const Line line = lineBefore(bytes, end);
        Signature signature;
        if (readSignatureLine(line.text, signature)) {
            if (signatures.size() == kMaxSignatures) {
                return SignatureLines::TooMany;
            }
            signatures.push_back(signature);
            firstSignature = line.start;
        } else if (!isBlank(line.text)) {
            if (holdsPrefix(line.text)) {
                return SignatureLines::Malformed;
            }
            break;
        }
        end = line.start;
    }
    const std::string_view message = bytes.substr(0, firstSignature);
    if (holdsPrefix(message)) {
        // A signature line above other text: the message would be ambiguous.
        return SignatureLines::NotLast;
    }
    if (signatures.empty()) {
        return SignatureLines::None;
    }
    std::reverse(signatures.begin(), signatures.end());
    out.message = message;
    out.signatures = std::move(signatures);
    return SignatureLines::Found;
}

} // namespace integrity
