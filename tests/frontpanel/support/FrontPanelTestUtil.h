// Helpers of the front-panel tests.
#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` passes; returns
// whether it held. Use instead of fixed sleeps.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);
