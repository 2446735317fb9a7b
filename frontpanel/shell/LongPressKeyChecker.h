// Knows from the stream of key codes and their arrival times whether a key
// is being held: the key server repeats a held key's message. GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class CLongPressKeyChecker : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<int64_t()>; // milliseconds

    // The program's checker (wall clock), created on first use.
    static CLongPressKeyChecker* instance();

    // A checker reading the time from `clock` (tests drive their own).
    explicit CLongPressKeyChecker(Clock clock, QObject* parent = nullptr);

    // The dispatcher feeds every key code, before acting on it.
    void onKeyEvent(int keyCode);
    bool isLongPress() const { return active_; }
    int longPressKey() const { return longKey_; }
    // Whether the 200 ms end check is pending (for tests).
    bool endCheckPending() const { return endTimer_.isActive(); }

public slots:
    void onKeyPressEndCheckTimer();

private:
    Clock clock_;
    int64_t lastTime_ = 0;
    int lastKey_ = 0;
    int repeatCount_ = 0;
    QTimer endTimer_;
    bool active_ = false;
    int longKey_ = 0;
    int slowCount_ = 0;
    bool seenKey_ = false;
};
