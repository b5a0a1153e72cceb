// ChildProcess on POSIX: posix_spawn, process groups, waitpid.
#include "support/child_process.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {

// Takes the error number as an argument because the posix_spawn functions return it instead of
// setting errno.
[[noreturn]] void fail(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void check(int error, const char* what) {
    if (error != 0)
        fail(what, error);
}

// The attribute and file-action records of one posix_spawn call.
class SpawnRecords {
public:
    SpawnRecords() {
        check(posix_spawnattr_init(&m_attr), "posix_spawnattr_init");
        // A constructor that throws gets no destructor call, so the first record is released by
        // hand here.
        if (const int error = posix_spawn_file_actions_init(&m_actions)) {
            posix_spawnattr_destroy(&m_attr);
            fail("posix_spawn_file_actions_init", error);
        }
    }
    ~SpawnRecords() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnRecords(const SpawnRecords&) = delete;
    SpawnRecords& operator=(const SpawnRecords&) = delete;

    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
};

// Own process group, default dispositions for every signal (an ignored SIGPIPE, say, is
// not passed on), nothing blocked.
void setAttributes(posix_spawnattr_t& attr) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF),
          "posix_spawnattr_setflags");
    // Group 0 means a new group whose id is the child's pid, which is what lets the destructor
    // pass m_pid to killpg.
    check(posix_spawnattr_setpgroup(&attr, 0), "posix_spawnattr_setpgroup");
    check(posix_spawnattr_setsigmask(&attr, &none), "posix_spawnattr_setsigmask");
    check(posix_spawnattr_setsigdefault(&attr, &all), "posix_spawnattr_setsigdefault");
}

// Output paths are opened before the change of folder, so relative ones are the test's.
// Standard input is /dev/null: a child in its own process group must not read the terminal.
void setFileActions(posix_spawn_file_actions_t& actions, const std::string& stdoutPath,
                    const std::string& stderrPath, const std::string& workingDirectory) {
    // O_APPEND puts each write at the file's current end, so output and error opened separately on
    // one path do not overwrite each other.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
    check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0), "addopen");
    check(posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), flags, 0644),
          "addopen");
    // Actions run in the order they are added: descriptor 1 must be open already when it is copied
    // to 2.
    if (stderrPath.empty())
        check(posix_spawn_file_actions_adddup2(&actions, 1, 2), "adddup2");
    else
        check(posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), flags, 0644),
              "addopen");
    // Descriptors the test has open, such as sockets or pipe ends, would otherwise stay open as
    // long as the child holds them.
    check(posix_spawn_file_actions_addclosefrom_np(&actions, 3), "addclosefrom_np");
    if (!workingDirectory.empty())
        check(posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str()),
              "addchdir_np");
}

// The test's environment without the unset and set names, then the set ones.
std::vector<std::string> environment(const ProcessOptions& options) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // A name to be set is dropped here too, or the child would get two entries for it: with
        // PATH in setEnv, the inherited PATH goes and the new one is appended below.
        bool dropped = options.setEnv.count(name) > 0;
        for (const std::string& unset : options.unsetEnv)
            dropped = dropped || unset == name;
        if (!dropped)
            result.push_back(text);
    }
    for (const auto& [name, value] : options.setEnv)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn returns;
// the null at the end is the terminator that exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Exit statuses are never negative and a signal gives its number negated, so the two cannot be
// confused: exit(3) is 3, death by SIGKILL is -9.
int decode(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

// waitpid through interruptions: the pid once it has ended, 0 while it runs (with WNOHANG).
pid_t waitFor(pid_t pid, int& raw, int flags) {
    pid_t result;
    while ((result = waitpid(pid, &raw, flags)) < 0 && errno == EINTR) {
    }
    if (result < 0)
        fail("waitpid " + std::to_string(pid), errno);
    return result;
}

} // namespace

struct ChildProcess::Native {}; // the pid is all

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    const auto [stdoutPath, stderrPath] = outputPaths(argv, options);

    SpawnRecords records;
    setAttributes(records.m_attr);
    setFileActions(records.m_actions, stdoutPath, stderrPath, options.workingDirectory);
    // Copies, because the spawn functions want pointers to non-const characters.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = environment(options);
    const std::vector<char*> argPointers = pointers(arguments);
    const std::vector<char*> envPointers = pointers(variables);
    // Only posix_spawnp searches PATH; a given program is started by its path, while argv[0] may
    // say something else.
    const int error = options.program.empty()
                          ? posix_spawnp(&m_pid, argv[0].c_str(), &records.m_actions,
                                         &records.m_attr, argPointers.data(), envPointers.data())
                          : posix_spawn(&m_pid, options.program.c_str(), &records.m_actions,
                                        &records.m_attr, argPointers.data(), envPointers.data());
    if (error != 0) {
        // A failed spawn leaves the pid unspecified.
        m_pid = -1;
        fail("cannot start " + (options.program.empty() ? argv[0] : options.program), error);
    }
}

ChildProcess::~ChildProcess() {
    try {
        if (running()) {
            // Still unreaped, so the group id cannot have been reused.
            killpg(m_pid, SIGKILL);
            wait();
        }
    } catch (const std::exception&) {
        // Nothing is left to reap.
    }
}

// Not a pure question: the first call after the child's end reaps it and stores its status. From
// then on the pid may belong to another process, so m_status is checked before the pid is used.
bool ChildProcess::running() {
    if (m_status || m_pid <= 0)
        return false;
    int raw = 0;
    if (waitFor(m_pid, raw, WNOHANG) == 0)
        return true;
    m_status = decode(raw);
    return false;
}

void ChildProcess::signal(int number) {
    // The signal goes to the child alone, not to its group, and only while it is unreaped and the
    // pid is surely its own.
    if (running())
        kill(m_pid, number);
}

// The body's result travels as an exit status, so -1 arrives as 255; a body that throws gives 125.
int runInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork", errno);
    if (pid == 0) {
        int result = 125;
        try {
            result = body();
        } catch (...) {
        }
        // _exit skips the exit handlers and stdio buffers copied from the test, which would
        // otherwise run and be written twice. What the body buffers it must flush itself.
        _exit(result);
    }
    int raw = 0;
    waitFor(pid, raw, 0);
    return decode(raw);
}

int ChildProcess::wait() {
    // A child can be reaped only once: a second waitpid would fail, so the stored status answers
    // later calls.
    if (!m_status) {
        int raw = 0;
        waitFor(m_pid, raw, 0);
        m_status = decode(raw);
    }
    return *m_status;
}

} // namespace test_support
