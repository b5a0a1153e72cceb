/*
 * Starts detached programs through posix_spawn and finds the path of the running one. startProcess
 * lets SpawnSetup prepare the child's session, signal mask and folder, builds the argument array,
 * then spawns. The setup object and the strings behind the array are locals that must live until
 * posix_spawn returns.
 */
#include "platform/process.h"

#include <boost/filesystem/operations.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace {

// Owns the attribute and file-action records of one posix_spawn call.
class SpawnSetup {
public:
    SpawnSetup() {
        // Each init result is kept, because only a record that was initialised may be destroyed.
        m_attrOk = posix_spawnattr_init(&m_attr) == 0;
        m_actionsOk = posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~SpawnSetup() {
        if (m_actionsOk) {
            posix_spawn_file_actions_destroy(&m_actions);
        }
        if (m_attrOk) {
            posix_spawnattr_destroy(&m_attr);
        }
    }
    // A copy would destroy the same records a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // A new session (so the child survives the end of our process group), an
    // empty signal mask whatever thread spawns, and the working directory.
    [[nodiscard]] bool configure(const std::string& workingDirectory) {
        if (!m_attrOk || !m_actionsOk) {
            return false;
        }
        // A spawned child inherits the calling thread's mask, so signals blocked there would stay
        // blocked in the new program.
        sigset_t none;
        sigemptyset(&none);
        return posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK) ==
                   0 &&
               posix_spawnattr_setsigmask(&m_attr, &none) == 0 &&
               posix_spawn_file_actions_addchdir_np(&m_actions, workingDirectory.c_str()) == 0;
    }

    const posix_spawnattr_t* attr() const { return &m_attr; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attr{};
    posix_spawn_file_actions_t m_actions{};
    bool m_attrOk = false;
    bool m_actionsOk = false;
};

} // namespace

std::string executableFileName(const std::string& stem) {
    return stem;
}

boost::filesystem::path runningExecutablePath() {
    boost::system::error_code error;
    const boost::filesystem::path self = boost::filesystem::read_symlink("/proc/self/exe", error);
    // A failed read of the link gives an empty path, not an exception.
    return error ? boost::filesystem::path() : self;
}

bool startProcess(const boost::filesystem::path& executable,
                  const std::vector<std::string>& arguments,
                  const boost::filesystem::path& workingDirectory) {
    SpawnSetup setup;
    if (!setup.configure(workingDirectory.string())) {
        return false;
    }
    std::vector<char*> argv;
    // Two extra slots: the program's own path in front and the closing null pointer. Two arguments
    // make four entries.
    argv.reserve(arguments.size() + 2);
    const std::string program = executable.string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        // These pointers borrow from the caller's strings; posix_spawn takes char* but does not
        // modify the text.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // glibc reports a failed chdir or exec of the child as the result here.
    return posix_spawn(&child, program.c_str(), setup.actions(), setup.attr(), argv.data(),
                       environ) == 0;
}
