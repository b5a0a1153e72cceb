// The trailing signature lines of a signed manifest. Pure function, any thread.
//
// A signature line is exactly "<!--ed25519:" + the 88-character standard base64
// of a 64-byte signature (ending "==") + "-->", followed by LF, CRLF or the end
// of the file. The signature lines end the file, with only blank lines (empty,
// or spaces and tabs) between and after them. The signed message is every byte
// before the first signature line, as downloaded.
#pragma once

#include "integrity/ed25519.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace integrity {

// More signatures than this are refused, which bounds the work of a hostile file.
constexpr std::size_t kMaxSignatures = 16;

enum class SignatureLines {
    Found,     // message and signatures are set
    None,      // no "<!--ed25519:" anywhere
    Malformed, // a line holds "<!--ed25519:" but is no exact signature line
    NotLast,   // a signature line is followed by other text
    TooMany,   // more than kMaxSignatures signature lines
};

struct SignedBytes {
    std::string_view message;          // a prefix of the bytes given
    std::vector<Signature> signatures; // in file order
};

// Splits `bytes` into the message and its signatures; `out` is set only when
// the result is Found.
[[nodiscard]] SignatureLines splitSignatureLines(std::string_view bytes, SignedBytes& out);

} // namespace integrity
