// sanitizer: no-thread the step timer is waited on through the Qt event loop
// Scrolling labels: the steps of Ticker and NewTicker, stop and restart, and
// what a ticker draws (kept as a picture in the artifacts folder).
#include "FrontPanelTestUtil.h"
#include "NewTicker.h"
#include "ScreenShotSupport.h"
#include "Ticker.h"

#include <QDir>
#include <QImage>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Fires the timer's signal once, as if it ran out.
void fire(QTimer& timer)
{
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
}

int brightPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 200)
                ++n;
        }
    }
    return n;
}

QString longText()
{
    return QStringLiteral("Johann Sebastian Bach - Goldberg Variations BWV 988 - Aria da capo "
                          "(Glenn Gould, 1981 recording, remastered)");
}

TEST(Ticker, StepsThreePixelsAndWrapsAtTextPlusHalfWidth)
{
    Ticker ticker;
    ticker.resize(660, 40);
    ticker.setText(longText());
    const int wrap = ticker.textWidth() + 660 / 2;
    ASSERT_GT(ticker.textWidth(), 660);
    ticker.stop();
    ticker.start();
    const int steps = (wrap + 2) / 3; // the step that reaches the wrap point
    for (int i = 1; i < steps; ++i) {
        ticker.timeoutchange();
        ASSERT_EQ(ticker.offset(), 3 * i);
    }
    ticker.timeoutchange();
    EXPECT_EQ(ticker.offset(), 0);
    ticker.timeoutchange();
    EXPECT_EQ(ticker.offset(), 3);
}

TEST(Ticker, StoppedStandsStillAndRestartsFromZero)
{
    Ticker ticker;
    ticker.resize(200, 40);
    ticker.setText(longText());
    for (int i = 0; i < 5; ++i)
        ticker.timeoutchange();
    EXPECT_EQ(ticker.offset(), 0);
    ticker.start();
    for (int i = 0; i < 5; ++i)
        ticker.timeoutchange();
    EXPECT_EQ(ticker.offset(), 15);
    ticker.stop();
    EXPECT_EQ(ticker.offset(), 0);
    EXPECT_FALSE(ticker.isRunning());
    ticker.timeoutchange();
    EXPECT_EQ(ticker.offset(), 0);
    ticker.start();
    ticker.timeoutchange();
    EXPECT_EQ(ticker.offset(), 3);
    EXPECT_EQ(ticker.property("text").toString(), longText());
}

// A standing ticker has nothing to step: its timer runs only while it
// scrolls, and the steps it drives move the text as before.
TEST(Ticker, StepTimerRunsOnlyWhileScrolling)
{
    Ticker ticker;
    ticker.resize(200, 40);
    ticker.setText(longText());
    EXPECT_FALSE(ticker.stepTimerActive());
    ticker.start();
    EXPECT_TRUE(ticker.stepTimerActive());
    EXPECT_TRUE(processEventsUntil([&] { return ticker.offset() >= 6; }, 20000));
    ticker.stop();
    EXPECT_FALSE(ticker.stepTimerActive());
    EXPECT_EQ(ticker.offset(), 0);
    ticker.start();
    EXPECT_TRUE(ticker.stepTimerActive());
}

TEST(Ticker, DrawsItsTextAndNothingWhenEmpty)
{
    QWidget screen;
    screen.setStyleSheet(QStringLiteral("background:black;"));
    screen.resize(700, 60);
    Ticker ticker(&screen);
    ticker.setGeometry(20, 10, 660, 40);
    QFont font = ticker.font();
    font.setPixelSize(24);
    ticker.setFont(font);
    ticker.setText(longText());
    ticker.start();
    for (int i = 0; i < 40; ++i)
        ticker.timeoutchange();
    screen.show();
    const QImage shot = screen.grab().toImage();
    EXPECT_TRUE(shot.save(artifactsDir() + QStringLiteral("/ticker.png")));
    EXPECT_GT(brightPixels(ticker.grab().toImage()), 50);

    ticker.setText(QString());
    EXPECT_EQ(brightPixels(ticker.grab().toImage()), 0);
}

TEST(NewTicker, RestsElevenTicksAtEachEnd)
{
    QTimer tick; // not started: the test steps it
    NewTicker ticker(nullptr, &tick);
    ticker.resize(300, 40);
    ticker.setText(QStringLiteral("Internet radio: a station name that is long"));
    const int width = ticker.textWidth();
    ASSERT_GT(width, 30);
    ticker.start();
    for (int i = 1; i <= 10; ++i) {
        fire(tick);
        ASSERT_EQ(ticker.offset(), 0) << "tick " << i;
    }
    fire(tick);
    EXPECT_EQ(ticker.offset(), 3);
    int ticks = 0;
    while (ticker.offset() < width && ticks < 10000) {
        const int before = ticker.offset();
        fire(tick);
        ASSERT_EQ(ticker.offset(), before + 3);
        ++ticks;
    }
    const int farEnd = ticker.offset();
    for (int i = 1; i <= 10; ++i) {
        fire(tick);
        ASSERT_EQ(ticker.offset(), farEnd) << "tick " << i << " at the far end";
        EXPECT_FALSE(ticker.isForward());
    }
    fire(tick);
    EXPECT_EQ(ticker.offset(), farEnd - 3);
    fire(tick);
    EXPECT_EQ(ticker.offset(), farEnd - 6);

    ticker.setText(QStringLiteral("short"));
    EXPECT_EQ(ticker.offset(), 0);
    EXPECT_TRUE(ticker.isForward());
    ticker.centre();
    EXPECT_EQ(ticker.offset(), ticker.textWidth() / 2);
    fire(tick);
    EXPECT_EQ(ticker.offset(), ticker.textWidth() / 2); // centre stops it
}

} // namespace
