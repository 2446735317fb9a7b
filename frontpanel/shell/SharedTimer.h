// The process-wide one-second timer: created (stopped) on first use; the
// main window starts it. GUI thread only.
#pragma once

class QTimer;

QTimer* sharedSecondTimer();
