#include "FrontPanelProgram.h"

#include "FrontPanelTestUtil.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString standInPath()
{
    return QFileInfo(QStringLiteral(FRONTPANEL_BINARY)).absolutePath() + QStringLiteral("/keyserver_standin");
}

} // namespace

ProgramRun::ProgramRun()
{
    const int installed = QProcess::execute(
        QStringLiteral("/bin/sh"),
        {QStringLiteral(SONVERA_SOURCE_DIR "/platform/board/install.sh"), QString::fromStdString(board.path())});
    EXPECT_EQ(installed, 0);
    board.write("root/zelk/setting.conf", "light 3\nvolumn 20\n");
    board.write("root/setting.conf", "light 2\nlanguage 1\n");
    board.write("root/poweroff.bin", "POWER OFF");
    board.write("dev/fb0", "");
    board.write("sys/devices/backlight.2/backlight/backlight.2/brightness", "");
    board.write("root/labeltext", "我的音乐\tMy Music\tマイミュージック\t내 음악\n");
    board.mkdirs("storage/usb1");
}

void ProgramRun::start(const QString& script, const QMap<QString, QString>& extraEnv)
{
    out.clear();
    keyLog.clear();
    board.write("keys.txt", script.toStdString());
    keys.setProcessChannelMode(QProcess::MergedChannels);
    keys.start(standInPath(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"),
                               QString::fromStdString(board.file("keys.txt")), QStringLiteral("--once")});
    ASSERT_TRUE(keys.waitForStarted(30000));
    QByteArray first;
    ASSERT_TRUE(processEventsUntil([&] {
        first += keys.readAll();
        return first.contains('\n') || keys.state() == QProcess::NotRunning;
    }, 30000));
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)")).match(QString::fromUtf8(first));
    ASSERT_TRUE(port.hasMatch()) << first.constData();
    keyLog = first;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BOARD_ROOT"), QString::fromStdString(board.path()));
    env.insert(QStringLiteral("KEYSERVER_PORT"), port.captured(1));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    env.insert(QStringLiteral("FRONTPANEL_SHUTDOWN_PAUSE_MS"), QStringLiteral("0"));
    env.insert(QStringLiteral("PATH"), QString::fromStdString(board.file("usr/local/sbin")) + QLatin1Char(':') +
                                           env.value(QStringLiteral("PATH")));
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
        env.insert(it.key(), it.value());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(FRONTPANEL_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(30000));
}

int ProgramRun::finish()
{
    const bool ended = processEventsUntil([&] {
        out += program.readAll();
        keyLog += keys.readAll();
        return program.state() == QProcess::NotRunning;
    }, 60000);
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    out += program.readAll();
    keys.waitForFinished(10000);
    keyLog += keys.readAll();
    if (!ended || program.exitStatus() != QProcess::NormalExit)
        return -1;
    return program.exitCode();
}

std::string ProgramRun::calls() const
{
    const std::string log = board.file("var/board/calls.log");
    return ScratchDir::exists(log) ? ScratchDir::read(log) : std::string();
}

std::string ProgramRun::settingsFile() const
{
    const std::string path = board.file("root/zelk/setting.conf");
    return ScratchDir::exists(path) ? ScratchDir::read(path) : std::string();
}

QString keyScript(std::initializer_list<int> codes)
{
    QString script;
    for (int code : codes)
        script += QStringLiteral("key %1\n").arg(code);
    return script;
}

QString settingsMenuScript()
{
    using namespace programkeys;
    return keyScript({kRight, kRight, kRight, kOk});
}

QString settingsRowScript(int row, const QString& confirm)
{
    QString script = settingsMenuScript();
    for (int i = 0; i < row; ++i)
        script += keyScript({programkeys::kDown});
    script += keyScript({programkeys::kOk}) + confirm + QStringLiteral("sleep 3000\nkey 80\n");
    return script;
}
