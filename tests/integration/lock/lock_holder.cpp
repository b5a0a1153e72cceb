// Helper of the lock tests:
//   lock_holder hold LOCK READY [CHILD_READY]  takes LOCK, optionally starts
//       "lock_holder sleep CHILD_READY" through startProcess, writes READY, then sleeps
//   lock_holder try LOCK TIMEOUT_MS            exit 0 when it took LOCK in time, 3 when not
//   lock_holder sleep READY                    writes its process id to READY, then sleeps
// Exit status 1 when a step failed, 2 on bad arguments.
#include "lock/instance_lock.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void sleepForever() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void writeReady(const std::string& path) {
    std::ofstream(path + ".part") << getpid() << "\n";
    std::rename((path + ".part").c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && (argc == 4 || argc == 5)) {
        const auto lock = InstanceLock::tryFor(argv[2], std::chrono::milliseconds(0));
        if (!lock)
            return 1;
        if (argc == 5 && !startProcess(runningExecutablePath(), {"sleep", argv[4]}, "/"))
            return 1;
        writeReady(argv[3]);
        sleepForever();
    }
    if (mode == "try" && argc == 4) {
        const auto lock =
            InstanceLock::tryFor(argv[2], std::chrono::milliseconds(std::atoi(argv[3])));
        return lock ? 0 : 3;
    }
    if (mode == "sleep" && argc == 3) {
        writeReady(argv[2]);
        sleepForever();
    }
    std::fprintf(stderr, "usage: lock_holder hold|try|sleep ...\n");
    return 2;
}
