// A private X server (Xvfb) for screenshot tests: it picks a free display
// number itself, so parallel tests never collide. Stopped with the object.
#pragma once

#include <QString>

#include <sys/types.h>

class XvfbDisplay {
public:
    // Starts Xvfb with one screen of width x height x 24 and waits (up to
    // 30 s) until it accepts clients.
    XvfbDisplay(int width = 800, int height = 480);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return !display_.isEmpty(); }
    // ":N", for DISPLAY.
    QString display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};
