// Starting the programs tests drive (the service, smbd, the front panel,
// Xvfb, the board-preparation scripts) as child processes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SpawnFiles {
    std::string input = "/dev/null";
    std::string output;      // truncated; also standard error when errors is empty; empty: /dev/null
    std::string errors;
    std::string directory;   // working directory; empty keeps the test's
    // A descriptor of ours the child gets as its standard output and error
    // in place of `output` and `errors` (a pipe's write end); -1 for none.
    int outputFd = -1;
    // A descriptor of ours the child also gets, as descriptor `passAs`
    // (Xvfb's -displayfd); -1 for none.
    int passFd = -1;
    int passAs = 3;
    // The child gets SIGKILL when the thread that spawned it ends (a crashed
    // test leaves no process behind). Spawn from a thread that outlives it.
    bool dieWithParent = false;
};

// Starts args[0] (a full path, or a name looked up in the test's PATH) with
// args and envp in a process group of its own (so that it and everything it
// forks can be killed together), with default signal dispositions and an
// empty signal mask whatever the test runner set. Any thread; returns at
// once. The pid, or -1 (also when args[0] is not found).
pid_t SpawnInOwnGroup(const std::vector<std::string>& args, char* const* envp, const SpawnFiles& files);
