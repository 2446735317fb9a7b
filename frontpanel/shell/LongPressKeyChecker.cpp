#include "LongPressKeyChecker.h"

#include "Common.h"

#include <QDebug>

namespace {
constexpr int64_t kQuickGapMs = 120;
constexpr int64_t kSlowGapMs = 160;
constexpr int kEndCheckMs = 200;
} // namespace

CLongPressKeyChecker* CLongPressKeyChecker::instance()
{
    static CLongPressKeyChecker* checker = new CLongPressKeyChecker([] { return GetTickMs(); });
    return checker;
}

CLongPressKeyChecker::CLongPressKeyChecker(Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), endTimer_(this)
{
    endTimer_.setSingleShot(true);
    connect(&endTimer_, &QTimer::timeout, this, &CLongPressKeyChecker::onKeyPressEndCheckTimer);
}

void CLongPressKeyChecker::onKeyEvent(int keyCode)
{
    const int64_t now = clock_();
    if (lastTime_ == 0)
        lastTime_ = now;
    const int64_t gap = now - lastTime_;

    // The first key after start-up repeats nothing, whatever its code.
    if (keyCode == lastKey_ && seenKey_) {
        if (gap >= 0 && gap <= kQuickGapMs) {
            ++repeatCount_;
            slowCount_ = 0;
        } else {
            if (active_ && gap <= kSlowGapMs)
                ++slowCount_;
            else
                repeatCount_ = 0;
            if (slowCount_ > 2)
                repeatCount_ = 0;
        }
    } else {
        repeatCount_ = 0;
        slowCount_ = 0;
    }

    if (repeatCount_ > 1) {
        if (!active_) {
            active_ = true;
            longKey_ = keyCode;
            qDebug("long press begin ....");
        }
        endTimer_.start(kEndCheckMs);
    }
    if (repeatCount_ == 0) {
        if (active_) {
            qDebug("long press end ....");
            longKey_ = 0;
            active_ = false;
        }
        endTimer_.stop();
        slowCount_ = 0;
    }

    lastKey_ = keyCode;
    seenKey_ = true;
    lastTime_ = clock_();
}

void CLongPressKeyChecker::onKeyPressEndCheckTimer()
{
    endTimer_.stop();
    qDebug("long presed end");
    longKey_ = 0;
    active_ = false;
}
