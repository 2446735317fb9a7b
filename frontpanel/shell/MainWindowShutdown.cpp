// Firmware update file and shutdown: the update file's version, the exit
// with a status, and the shutdown that syncs the library, blanks the screen,
// stops playback and saves the settings.
#include "MainWindow.h"

#include "DeviceSettings.h"
#include "MainWindowScreens.h"
#include "MediaDb.h"
#include "ProgramState.h"
#include "Settings.h"
#include "ZelkPlayForm.h"

#include "CommandRunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

int MainWindow::shutdownPauseMs = 5000;

namespace {
MainWindow::ExitHandler& exitHandlerSlot()
{
    static MainWindow::ExitHandler handler;
    return handler;
}
} // namespace

void MainWindow::setExitHandler(ExitHandler handler)
{
    exitHandlerSlot() = std::move(handler);
}

void MainWindow::exitWithStatus(int mode, int status)
{
    shutdownDevice(mode);
    if (exitHandlerSlot())
        exitHandlerSlot()(status);
    else
        QCoreApplication::exit(status);
}

// --- firmware and shutdown -------------------------------------------------------

int MainWindow::findUpdateFile()
{
    // What "ls /run/shm/Z1_*.upd" lists, first name in the listing's order.
    const QStringList names = QDir(boardPath(QStringLiteral("/run/shm")))
                                  .entryList({QStringLiteral("Z1_*.upd")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return 0;
    QString version = names.first();
    version.remove(0, 3);
    version.chop(4);
    firmwareVersion = version;
    qDebug("----------update file got-----------");
    return 1;
}

void MainWindow::shutdownDevice(int mode)
{
    shuttingDown = true;
    if (gMediaDb != nullptr) {
        gMediaDb->sync();
        gMediaDb->closeLocalMusicDb();
    }
    CommandRunner& runner = commandRunner();
    const QString framebuffer = boardPath(QStringLiteral("/dev/fb0"));
    (void)runner.run(QStringLiteral("dd"),
                     {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + framebuffer,
                      QStringLiteral("bs=3200"), QStringLiteral("count=480")});
    if (mode == 1)
        copyPowerOffPicture(framebuffer);
    if (gPlayForm != nullptr)
        gPlayForm->stopPlayback();
    if (saveSettings() != 0)
        qWarning("settings not saved at shutdown");
    (void)runner.run(QStringLiteral("pkill"), {QStringLiteral("wpa_supplicant")});
    qDebug("user shutdown app ");
    fflush(stdout);
    (void)runner.run(boardPath(QStringLiteral("/work/killapp.sh")), {});
    if (shutdownPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(shutdownPauseMs));
    if (mode == 1) {
        qDebug("set backlight :0");
        setBacklight(0);
    }
}

void MainWindow::copyPowerOffPicture(const QString& framebuffer)
{
    // The power-off picture copied into the framebuffer, as "cat" would.
    QFile picture(boardPath(QStringLiteral("/root/poweroff.bin")));
    if (!picture.open(QIODevice::ReadOnly)) {
        qDebug("no power-off picture");
        return;
    }
    QFile screen(framebuffer);
    if (!screen.open(QIODevice::WriteOnly)) {
        qDebug("no framebuffer for the power-off picture");
        return;
    }
    constexpr qint64 kChunk = 64 * 1024;
    while (!picture.atEnd()) {
        const QByteArray chunk = picture.read(kChunk);
        if (chunk.isEmpty() || screen.write(chunk) != chunk.size())
            break;
    }
}
