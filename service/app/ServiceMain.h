// Process entry of the playback service: single-instance check, signals, the
// long-lived objects, the wait for SIGTERM and the ordered shutdown.
#pragma once

// Runs the playback service until SIGTERM; returns the process exit status
// (0 on every path, also when another instance blocks the start).
int ServiceMain(int argc, char** argv);

// 1 when the pid file ("/var/run/Sonvera.pid" under BOARD_ROOT) can be opened
// for reading, after printing what it holds; 0 otherwise, silently.
int isServiceRunning();

// The exit clean-up the main thread runs once it has seen the stop flag:
// removes the pid file when it is there and releases the board's GPIO pins.
// Safe to run more than once.
void exitCleanup();

// Detaches the process from its terminal and session (daemon(0, 0): the
// working folder becomes "/", the standard streams /dev/null) and writes the
// detached process's pid to the pid file. The caller continues as the
// detached process; the process it was started in has ended. 0, or -1 when
// detaching fails ("init daemon fails") or the pid file cannot be created.
// The service as started does not call it: its launcher keeps the pid file.
int detachAndWritePidFile();

// The SIGTERM handler: sets the stop flag and nothing else.
void onTerminateSignal(int signalNumber);
