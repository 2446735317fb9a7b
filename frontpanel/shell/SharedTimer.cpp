/*
 * A function-local static builds the timer on first call, not at load.
 */
#include "SharedTimer.h"

#include <QTimer>

QTimer* sharedSecondTimer()
{
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setInterval(1000);
        return t;
    }();
    return timer;
}
