// POSIX passes the arguments' bytes through unchanged.
#include "platform/arguments.h"

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        m_strings.emplace_back(argv[i]);
    }
    for (std::string& text : m_strings) {
        m_pointers.push_back(text.data());
    }
    m_pointers.push_back(nullptr);
}
