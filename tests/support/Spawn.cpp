#include "Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// args[0] as it is when it holds a slash, else the first executable of that
// name in the test's PATH; empty when there is none.
std::string findProgram(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        const size_t end = dirs.find(':', from);
        std::string dir = dirs.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        from = end + 1;
    }
}

// Gives the child `fd` as descriptor `as`; dup2 onto itself would keep
// close-on-exec, so that case clears the flag instead.
bool handOver(int fd, int as)
{
    return fd == as ? ::fcntl(fd, F_SETFD, 0) == 0 : ::dup2(fd, as) >= 0;
}

// fork and exec with the parent-death signal set in the child: only
// async-signal-safe calls between the two.
pid_t forkDyingWithParent(const char* program, char* const* argv, char* const* envp, const SpawnFiles& files,
                          const char* output)
{
    const pid_t parent = getpid();
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(125);
    setpgid(0, 0);
    for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD})
        signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open(files.input.c_str(), O_RDONLY | O_CLOEXEC);
    int out = files.outputFd;
    int err = files.outputFd;
    if (files.outputFd < 0) {
        out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        err = files.errors.empty() ? out
                                   : ::open(files.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (in < 0 || out < 0 || err < 0 || !handOver(in, 0) || !handOver(out, 1) || !handOver(err, 2))
        _exit(126);
    if (files.passFd >= 0 && !handOver(files.passFd, files.passAs))
        _exit(126);
    if (!files.directory.empty() && chdir(files.directory.c_str()) != 0)
        _exit(126);
    execve(program, argv, envp);
    _exit(127);
}

} // namespace

pid_t SpawnInOwnGroup(const std::vector<std::string>& args, char* const* envp, const SpawnFiles& files)
{
    if (args.empty())
        return -1;
    const std::string program = findProgram(args[0]);
    if (program.empty())
        return -1;
    const std::string output = files.output.empty() ? "/dev/null" : files.output;
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (auto& t : text)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    if (files.dieWithParent)
        return forkDyingWithParent(program.c_str(), argv.data(), envp, files, output.c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files.input.c_str(), O_RDONLY, 0);
    if (files.outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, files.outputFd, 1);
        posix_spawn_file_actions_adddup2(&actions, files.outputFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (files.errors.empty())
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, files.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // (glibc clears close-on-exec when a descriptor is handed over onto itself.)
    if (files.passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, files.passFd, files.passAs);
    if (!files.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, files.directory.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}
