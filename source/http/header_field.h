// Reading one raw response header line as libcurl hands it to a header callback.
#pragma once

#include <cstddef>
#include <string>

namespace http_header {

// Whether `line` begins with the header field `name`, given in lower case with its colon
// ("content-range:"), in any case.
[[nodiscard]] bool isField(const std::string& line, const char* name);

// The field's value after its first `nameLength` characters, without the surrounding blanks
// and the line end.
[[nodiscard]] std::string fieldValue(const std::string& line, std::size_t nameLength);

} // namespace http_header
