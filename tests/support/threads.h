// The threads of this process, as the system counts them.
#pragma once

#include <fstream>
#include <string>

namespace test_support {

// The "Threads:" line of /proc/self/status; -1 where there is none.
inline int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    }
    return -1;
}

} // namespace test_support
