// The program's arguments as UTF-8, whatever the system's code page: main() takes them
// from here. Main thread, at start-up; construction does not fail (an unreadable wide
// command line leaves main's own arguments).
#pragma once

#include <string>
#include <vector>

class Utf8Arguments {
public:
    // On POSIX `argv` as it is; on Windows the process's wide command line, converted.
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int argc() const { return static_cast<int>(m_strings.size()); }
    // argc() strings and a null pointer after them, as main's argv; valid while this lives.
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};
