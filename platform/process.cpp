// Child processes: the program looked up on PATH, started with posix_spawn in a group of its
// own, then one poll over its two pipes and its pidfd (its end) until it ends, the time
// limit passes or it is stopped; a stop kills the group from the stopping thread at once.

#include "platform/process.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pictavo {

namespace {

constexpr std::string_view DefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

bool isExecutableFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A child in its own group, killed and reaped when it goes unless reaped before.
class ChildGroup {
public:
    explicit ChildGroup(pid_t pid) : pid(pid) {}
    ChildGroup(const ChildGroup &) = delete;
    ChildGroup &operator=(const ChildGroup &) = delete;
    ~ChildGroup()
    {
        if (pid > 0) {
            kill();
            (void)reap();
        }
    }
    // The group's pid is held until the child is reaped, so it names no other group.
    void kill() const { ::kill(-pid, SIGKILL); }
    // Waits for the child's end: its wait status.
    int reap()
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }
    pid_t id() const { return pid; }

private:
    pid_t pid;
};

int spawnChild(const std::string &path, const ProcessRequest &request, int outWrite, int errWrite, pid_t &pid)
{
    std::vector<int> wanted = {outWrite, errWrite};
    wanted.insert(wanted.end(), request.inherited.begin(), request.inherited.end());
    // The child gets them as 1, 2, 3, ...: each is copied first above all of those numbers,
    // so that setting one never overwrites the source of another.
    const int firstFree = 3 + static_cast<int>(request.inherited.size());
    std::vector<FileDescriptor> sources;
    for (const int fd : wanted) {
        sources.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, firstFree));
        if (sources.back().get() < 0)
            return errno;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (std::size_t k = 0; k < sources.size(); ++k)
        posix_spawn_file_actions_adddup2(&actions, sources[k].get(), static_cast<int>(k) + 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(request.program.c_str()));
    for (const std::string &argument : request.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const int err = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return err;
}

// The child's end, as a descriptor that becomes readable when it ends; -1 where the system
// has none (the run then looks every so often).
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// Where the system gives no pidfd, how often the run looks whether the child has ended.
constexpr int NoPidfdLookMs = 50;

// What the waiting loop has found so far.
struct Watch {
    ProcessResult &result;
    const ProcessRequest &request;
    std::optional<ProcessEnd> killedFor;   // why the group was killed
    bool exited = false;
};

// Reads what the pipe has; returns false at its end.
bool drain(int fd, bool isOutput, Watch &watch, const ChildGroup &child)
{
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    const std::string_view piece(buffer, static_cast<std::size_t>(got));
    if (!isOutput) {
        std::string &tail = watch.result.errorTail;
        tail += piece;
        if (tail.size() > 2 * ErrorTailBytes)
            tail.erase(0, tail.size() - ErrorTailBytes);
        return true;
    }
    if (watch.killedFor)
        return true;
    const bool refused = watch.request.output
                             ? !watch.request.output(piece)
                             : watch.result.output.size() + piece.size() > watch.request.outputLimit;
    if (!watch.request.output && !refused)
        watch.result.output += piece;
    if (refused) {
        watch.killedFor = ProcessEnd::Refused;
        child.kill();
    }
    return true;
}

// Polls the pipes and the child's end until both pipes end and the child has ended.
void waitForEnd(FileDescriptor &out, FileDescriptor &err, int pidfd, Watch &watch, const ChildGroup &child)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + watch.request.timeLimit;
    const bool limited = watch.request.timeLimit.count() > 0;
    for (;;) {
        pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {watch.exited ? -1 : pidfd, POLLIN, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0 && (watch.exited || pidfd < 0))
            return;
        int timeout = pidfd < 0 ? NoPidfdLookMs : -1;
        if (limited && !watch.killedFor) {
            const long long left = std::max<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0);
            timeout = static_cast<int>(timeout < 0 ? left : std::min<long long>(timeout, left));
        }
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (limited && !watch.killedFor && Clock::now() >= deadline) {
            watch.killedFor = ProcessEnd::TimedOut;
            child.kill();
        }
        for (int k = 0; k < 2; ++k)
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                if (!drain(fds[k].fd, k == 0, watch, child))
                    (k == 0 ? out : err).close();
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
            watch.exited = true;
            // What is left of the group goes with it, so that the pipes end.
            child.kill();
        }
        if (pidfd < 0 && fds[0].fd < 0 && fds[1].fd < 0)
            return;
    }
}

} // namespace

std::optional<std::string> findProgram(std::string_view name, std::string_view searchPath)
{
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string_view::npos)
        return isExecutableFile(std::string(name)) ? std::optional(std::string(name)) : std::nullopt;
    for (;;) {
        const std::size_t colon = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, colon);
        const std::string path = concat(folder.empty() ? "." : folder, "/", name);
        if (isExecutableFile(path))
            return path;
        if (colon == std::string_view::npos)
            return std::nullopt;
        searchPath.remove_prefix(colon + 1);
    }
}

std::optional<std::string> findProgram(std::string_view name)
{
    const char *path = std::getenv("PATH");
    return findProgram(name, path ? std::string_view(path) : DefaultSearchPath);
}

ProcessResult runProcess(const ProcessRequest &request)
{
    ProcessResult result;
    const std::optional<std::string> path = findProgram(request.program);
    if (!path) {
        result.end = ProcessEnd::NotFound;
        return result;
    }
    if (request.stop.stop_requested()) {
        result.end = ProcessEnd::Stopped;
        return result;
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.status = errno;
        return result;
    }
    FileDescriptor out(outPipe[0]), outWrite(outPipe[1]), err(errPipe[0]), errWrite(errPipe[1]);
    pid_t pid = -1;
    if (const int failed = spawnChild(*path, request, outWrite.get(), errWrite.get(), pid); failed != 0) {
        result.status = failed;
        return result;
    }
    outWrite.close();
    errWrite.close();
    ChildGroup child(pid);
    const FileDescriptor pidfd(openPidfd(pid));
    Watch watch{result, request, std::nullopt, false};
    {
        // A stop kills the group from the thread that asks for it, at once; the child is not
        // reaped before this callback has gone, so its pid names no other process.
        std::atomic<bool> stopped{false};
        const std::stop_callback onStop(request.stop, [&] {
            stopped = true;
            child.kill();
        });
        waitForEnd(out, err, pidfd.get(), watch, child);
        if (stopped)
            watch.killedFor = ProcessEnd::Stopped;
    }
    child.kill();
    const int status = child.reap();
    if (watch.killedFor) {
        result.end = *watch.killedFor;
    } else if (WIFEXITED(status)) {
        result.end = ProcessEnd::Exited;
        result.status = WEXITSTATUS(status);
    } else {
        result.end = ProcessEnd::Signalled;
        result.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    if (result.errorTail.size() > ErrorTailBytes)
        result.errorTail.erase(0, result.errorTail.size() - ErrorTailBytes);
    return result;
}

std::string processFailureText(std::string_view program, const ProcessResult &result)
{
    switch (result.end) {
    case ProcessEnd::NotFound: return concat(program, " is not installed");
    case ProcessEnd::NotStarted: return concat(program, " could not be started: ", ioErrorText(result.status));
    case ProcessEnd::TimedOut: return concat(program, " ran past its time limit");
    case ProcessEnd::Stopped: return concat(program, " was stopped");
    case ProcessEnd::Refused: return concat(program, " gave more output than expected");
    case ProcessEnd::Signalled: return concat(program, " was killed by signal ", decimal(result.status));
    case ProcessEnd::Exited: break;
    }
    // The last line that says anything.
    std::string_view tail = result.errorTail;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
        tail.remove_suffix(1);
    const std::size_t lineStart = tail.find_last_of('\n');
    const std::string_view last = lineStart == std::string_view::npos ? tail : tail.substr(lineStart + 1);
    std::string text = concat(program, " failed (exit status ", decimal(result.status), ")");
    if (!last.empty())
        text += concat(": ", last);
    return text;
}

} // namespace pictavo
