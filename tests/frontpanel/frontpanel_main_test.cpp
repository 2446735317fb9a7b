// sanitizer: no-thread the program runs as a QProcess child
// The front-panel program starts on the offscreen platform, applies the
// stored backlight and ends cleanly on SIGTERM.
#include "FrontPanelTestUtil.h"
#include "ScratchDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(FrontPanelMain, StartsShowsAndQuitsOnSigterm)
{
    ScratchDir board;
    board.write("root/zelk/setting.conf", "light 4\n");
    board.write("sys/devices/backlight.2/backlight/backlight.2/brightness", "");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BOARD_ROOT"), QString::fromStdString(board.path()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(FRONTPANEL_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(20000));
    QByteArray out;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            out += program.readAll();
            return out.contains("front panel shown") || program.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(out.contains("front panel shown")) << out.constData();
    EXPECT_EQ(ScratchDir::read(board.file("sys/devices/backlight.2/backlight/backlight.2/brightness")),
              "350\n");
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(30000));
    out += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(program.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("terminate requested")) << out.constData();
}

} // namespace
