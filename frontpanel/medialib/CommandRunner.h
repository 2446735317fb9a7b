// Running outside programs of the board: by path, with an argument vector,
// never through a shell. The front panel's parts share one runner so tests
// can put a recording one in its place.
#pragma once

#include <string>
#include <vector>

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs program (an absolute board path, resolved under the board root)
    // with args as its argv[1..] and waits for it, at most timeoutMs when it
    // is not negative (the program is then killed). Returns its exit status
    // (0..255), -1 when it could not be started, -2 when it was killed by a
    // signal or for the time-out. Any thread; blocks.
    virtual int run(const std::string& program, const std::vector<std::string>& args,
                    int timeoutMs = -1) = 0;
};

// Starts real child processes (posix_spawn); the child keeps the environment.
class ProcessRunner : public CommandRunner {
public:
    int run(const std::string& program, const std::vector<std::string>& args,
            int timeoutMs = -1) override;
};

// The runner the front panel uses unless one is set: a ProcessRunner.
CommandRunner& DefaultCommandRunner();
// Puts runner in place of the default (null: back to the ProcessRunner).
// Call while no command runs.
void SetDefaultCommandRunner(CommandRunner* runner);
