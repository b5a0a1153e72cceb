// The launcher's workflow without a window, for bench/patch: run in a launcher folder, it
// fetches the manifest at <manifest url>, installs or patches the line of "tavrik" the way
// the launcher does, starts it and ends.
//
//   launcher_bench_driver <manifest url> [<public keys> <site>]
//
// With keys, the manifest must be signed by one of them for that site, as in a keyed build.
// Prints the workflow's console lines (progress lines left out) and one line
// "last=<stage>:<now>/<total>" with the last progress of each stage; exits with 0 once the
// software was started, 1 when a stage failed, 2 on bad usage.
#include "launcher/launcher.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

class BenchLauncher : public Launcher {
public:
    using Launcher::Launcher;

    void onError(int type, const char* data) override {
        std::printf("error type=%d data=%s\n", type, data ? data : "");
        end(1);
    }
    void onProgress(int type, const char*, std::uint64_t done, std::uint64_t total) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type >= 0 && type < 4)
            m_last[type] = {done, total};
    }
    void onQuit() override { end(0); }

private:
    std::mutex m_mutex;
    std::pair<std::uint64_t, std::uint64_t> m_last[4] = {};

    void end(int status) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int stage = 0; stage < 4; ++stage)
                std::printf("last=%d:%llu/%llu\n", stage,
                            static_cast<unsigned long long>(m_last[stage].first),
                            static_cast<unsigned long long>(m_last[stage].second));
        }
        std::fflush(nullptr);
        std::_Exit(status);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr,
                     "usage: launcher_bench_driver <manifest url> [<public keys> <site>]\n");
        return 2;
    }
    LauncherSettings settings{argv[1], "launcher0.2", "0.2.2"};
    if (argc == 4) {
        settings.publicKeys = argv[2];
        settings.site = argv[3];
    }
    // Never destroyed: worker threads use it until the process ends.
    s_launcher = new BenchLauncher(settings, InstallLayout(boost::filesystem::current_path()));
    if (!s_launcher->prepareStart())
        return 1;
    s_launcher->run();
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
