#include "http/header_field.h"

#include <cctype>

namespace http_header {

bool isField(const std::string& line, const char* name) {
    const std::string field = name;
    if (line.size() < field.size())
        return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != field[i])
            return false;
    }
    return true;
}

std::string fieldValue(const std::string& line, std::size_t nameLength) {
    std::string value = line.substr(nameLength);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    const std::size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
}

} // namespace http_header
