// Starting the programs tests drive (the service, smbd) as child processes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SpawnFiles {
    std::string input = "/dev/null";
    std::string output;      // truncated; also standard error when errors is empty
    std::string errors;
    std::string directory;   // working directory; empty keeps the test's
    // The child gets SIGKILL when the thread that spawned it ends (a crashed
    // test leaves no process behind). Spawn from a thread that outlives it.
    bool dieWithParent = false;
};

// Starts args[0] (a full path) with args and envp in a process group of its
// own (so that it and everything it forks can be killed together), with
// default signal dispositions and an empty signal mask whatever the test
// runner set. The pid, or -1.
pid_t SpawnInOwnGroup(const std::vector<std::string>& args, char* const* envp, const SpawnFiles& files);
