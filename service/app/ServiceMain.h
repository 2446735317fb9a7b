#pragma once

// Runs the playback service until SIGTERM; returns the process exit status.
int ServiceMain(int argc, char** argv);
