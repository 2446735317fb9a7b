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

// The SIGTERM handler: sets the stop flag and nothing else.
void onTerminateSignal(int signalNumber);
