// Runs the real Sonvera binary for end-to-end tests: its own temporary
// BOARD_ROOT, a free control port, stdout and stderr captured to files.
//
//   ServiceHarness service;
//   service.setEnv("PLAYLIST_PATH", "/root/zelk/list");   // optional
//   ASSERT_TRUE(service.start());                        // port accepts
//   ... ControlClient client; client.connect(service.port()) ...
//   EXPECT_EQ(service.stop(), 0);                        // SIGTERM, exit status
//
// Every wait is bounded (kDefaultTimeoutMs unless given) and ends early on the
// awaited condition; the destructor kills the process group if still running.
#pragma once

#include "ScratchDir.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class ServiceHarness {
public:
    static constexpr int kDefaultTimeoutMs = 20000;

    ServiceHarness();
    ~ServiceHarness();
    ServiceHarness(const ServiceHarness&) = delete;
    ServiceHarness& operator=(const ServiceHarness&) = delete;

    // The board root the service resolves its fixed paths under.
    const std::string& boardRoot() const { return board_.path(); }
    const ScratchDir& board() const { return board_; }
    // A fixed board path as the service sees it ("/var/run/Sonvera.pid" -> <root>/var/run/Sonvera.pid).
    std::string boardPath(const std::string& absolutePath) const;

    // Extra environment for the next launch (BOARD_ROOT and SONVERA_PORT are set by the harness).
    void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
    // Control port for the next launch; by default a free loopback port is picked.
    void setPort(int port) { port_ = port; fixedPort_ = true; }
    int port() const { return port_; }
    // The program for the next launch (the Sonvera binary by default), e.g.
    // a link to it whose name tells this run's process from any other.
    void setBinary(const std::string& path) { binary_ = path; }
    // Launches that follow die with the launching thread (SIGKILL when it
    // ends, e.g. when the test crashes).
    void setDieWithParent(bool on) { dieWithParent_ = on; }

    // Starts the binary without waiting for anything. False when it cannot be spawned.
    bool launch(const std::vector<std::string>& args = {});
    // launch(), then waits until "start service ok" is printed and the port
    // accepts a connection. When another process took the picked port in the
    // meantime, picks a new one and starts again (not with setPort()).
    bool start(int timeoutMs = kDefaultTimeoutMs);
    // Waits until a TCP connect to the port succeeds (the probe connection is closed at once).
    bool waitUntilListening(int timeoutMs = kDefaultTimeoutMs);

    // Waits until stdout or stderr holds the text; false on timeout or when the
    // process ended without printing it.
    bool waitForOutput(const std::string& text, int timeoutMs = kDefaultTimeoutMs);
    // Waits until stdout holds the text at least count times.
    bool waitForOutputCount(const std::string& text, int count, int timeoutMs = kDefaultTimeoutMs);
    // Everything captured so far.
    std::string output() const;  // stdout
    std::string errors() const;  // stderr
    // How often the text occurs in stdout.
    int countOutput(const std::string& text) const;

    pid_t pid() const { return pid_; }
    // True while the process has not ended (reaps it when it has).
    bool running();
    // Sends a signal to the service process.
    bool signal(int signalNumber);
    // SIGTERM, then waits for the end. The exit status, 128 + signal number
    // when killed by a signal, -1 when it did not end in time (it is then killed).
    int stop(int timeoutMs = kDefaultTimeoutMs);
    // Waits for the process to end by itself; same results as stop().
    int waitExit(int timeoutMs = kDefaultTimeoutMs);
    // Processes whose parent is the service (read from /proc); empty after it ended.
    std::vector<pid_t> childProcesses() const;

    // A free TCP port on the loopback interface at the time of the call.
    static int freePort();
    // Text describing the run, for assertion messages: status, stdout, stderr.
    std::string describe() const;

private:
    bool reap(bool block);
    void kill();
    int statusCode() const;

    ScratchDir board_;
    ScratchDir logs_;
    std::map<std::string, std::string> env_;
    std::string binary_ = SONVERA_BINARY;
    int port_ = 0;
    bool fixedPort_ = false;
    bool dieWithParent_ = false;
    pid_t pid_ = -1;
    bool ended_ = false;
    int waitStatus_ = 0;
    std::string stdoutPath_;
    std::string stderrPath_;
};
