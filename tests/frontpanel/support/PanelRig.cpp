/*
 * Brings up a complete bench for an end-to-end test: board root, X display, service, key server
 * and front panel, in that order, because the panel is given the display and both ports when it is
 * created. Tests then send keys and wait for their effect in frames, output lines, captured audio,
 * files or screenshots. The time of the last key, or of the panel's start, is kept as the default
 * starting point for line waits. Teardown stops the panel before the service and searches the
 * output of both for sanitizer reports.
 */
#include "PanelRig.h"

#include "ScreenShotSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty text, so callers cannot tell it from an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string tail(const std::string& text, size_t keep = 12000)
{
    // Keeping 3 of "abcdef" gives "[...]def"; the end is kept because reports printed on exit come
    // last.
    return text.size() <= keep ? text : "[...]" + text.substr(text.size() - keep);
}

bool noSanitizerReport(const std::string& output)
{
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "WARNING: ThreadSanitizer"})
        if (output.find(mark) != std::string::npos)
            return false;
    return true;
}

} // namespace

PanelRig::PanelRig()
{
    service.setDieWithParent(true);
    // The board plays in real time: pauses, seeks and the clock on the
    // screen behave as on the board.
    service.setEnv("KORVEL_SPEED", "1");
    service.setEnv("KORVEL_OUTPUT_DIR", "");
    service.setEnv("KORVEL_WAV", "");
    service.setEnv("KORVEL_REFUSE_FREQ", "");
    // Xvfb has no GPU: no GL integration (Mesa's software GLX keeps memory
    // the leak checker of sanitizer builds reports), and no session bus.
    panelEnv_["QT_XCB_GL_INTEGRATION"] = "none";
    panelEnv_["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
}

PanelRig::~PanelRig()
{
    // Whatever the case did, neither program reported a fault of its own on
    // the way out (the sanitizer builds print theirs).
    if (panel) {
        // Stopping also joins the output reader, so the log checked next includes what the program
        // printed while exiting.
        panel->stop();
        EXPECT_TRUE(noSanitizerReport(panel->log())) << "frontpanel:\n" << tail(panel->log());
    }
    panel.reset();
    service.stop(10000);
    EXPECT_TRUE(noSanitizerReport(service.output() + service.errors())) << service.describe();
}

std::string PanelRig::storage(const std::string& relative) const
{
    const std::string path = boardFile("storage/usb1/" + relative);
    std::error_code ignored;
    // Creates the parent folders so that a test can write the file straight away; a failure here
    // shows when that write fails.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return path;
}

::testing::AssertionResult PanelRig::start(int timeoutMs)
{
    if (!InstallKorvel(board()))
        return ::testing::AssertionFailure() << "the FPGA stand-in could not be installed";
    std::string why;
    if (!layOutPanelBoard(board(), &why))
        return ::testing::AssertionFailure() << why;
    // Appended after layOutPanelBoard() has run, so these lines follow the ones it wrote.
    if (!settings_.empty() && !(std::ofstream(boardFile("root/zelk/setting.conf"), std::ios::app) << settings_))
        return ::testing::AssertionFailure() << "cannot write the settings file";
    xvfb = std::make_unique<XvfbDisplay>(800, 480);
    if (!xvfb->ok())
        return ::testing::AssertionFailure() << "Xvfb does not start";
    if (!service.start(timeoutMs))
        return ::testing::AssertionFailure() << "the service does not start\n" << service.describe();
    service.setPort(service.port());  // restarts keep the port the front panel knows
    if (!keyServer.listen())
        return ::testing::AssertionFailure() << "the key server cannot listen";
    // Serves the first start too: with no panel yet, the stop and the log check are skipped.
    return restartPanel(timeoutMs);
}

::testing::AssertionResult PanelRig::startPanel(int timeoutMs)
{
    // Read before the start, so a connection of the new run is told apart from those of earlier
    // runs.
    const int before = keyServer.connections();
    const long long t0 = panel->start();
    if (t0 < 0)
        return ::testing::AssertionFailure() << "the front panel cannot be started";
    // Until a key is sent, waitLine() counts from the start of the program.
    lastKeyUs_ = t0;
    // Also ends when the program has died, so a crash at start is reported without sitting out the
    // timeout; waitClient() then turns it into a failure.
    const bool connected = waitUntil([&] { return keyServer.connections() > before || !panel->running(); },
                                     timeoutMs) &&
                           keyServer.waitClient(1000);
    if (!connected)
        return ::testing::AssertionFailure() << "the front panel took no key connection\n" << describe();
    if (panel->waitFrame(t0, "", timeoutMs) < 0)
        return ::testing::AssertionFailure() << "the front panel drew nothing\n" << describe();
    // The result is not used: a panel that keeps on drawing still counts as started.
    settle(500, 20000);
    return ::testing::AssertionSuccess();
}

bool PanelRig::key(uint32_t code)
{
    const long long t = keyServer.key(code);
    if (t < 0)
        return false;
    lastKeyUs_ = t;
    return true;
}

bool PanelRig::keys(std::initializer_list<uint32_t> codes)
{
    for (uint32_t code : codes) {
        // Waits for earlier drawing to end, so that the next frame after the key is likely to be
        // its answer. Neither this wait nor the one after the key fails the call; a key that draws
        // nothing costs a second.
        settle(150, 5000);
        if (!key(code))
            return false;
        // Let the key reach the screen before the next (its frame, if any).
        panel->waitFrame(lastKeyUs_, "", 1000);
    }
    return true;
}

bool PanelRig::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the clock, so a timeout of zero still looks once. The time `done` itself
        // takes is not bounded here.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool PanelRig::waitLine(const std::string& text, int timeoutMs, long long afterUs)
{
    // A negative afterUs stands for the last key sent.
    return panel->waitLine(afterUs < 0 ? lastKeyUs_ : afterUs, text, timeoutMs) >= 0;
}

bool PanelRig::waitService(const std::string& text, int count, int timeoutMs)
{
    return service.waitForOutputCount(text, count, timeoutMs);
}

bool PanelRig::settle(int quietMs, int timeoutMs, const std::string& ignore)
{
    return panel->waitQuiet(quietMs, timeoutMs, ignore);
}

long long PanelRig::captureSize() const
{
    // Opened at its end, so the position is the size in bytes; a file that does not exist yet
    // counts as 0.
    std::ifstream in(record().capturePath(), std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : 0;
}

bool PanelRig::waitCapture(long long bytes, int timeoutMs) const
{
    return waitUntil([&] { return captureSize() >= bytes; }, timeoutMs);
}

std::string PanelRig::calls() const
{
    return readFile(boardFile("var/board/calls.log"));
}

std::string PanelRig::settingsFile() const
{
    return readFile(boardFile("root/zelk/setting.conf"));
}

QImage PanelRig::screenshot(const QString& name)
{
    // Grabbed under a name of this process, then put in place: a reader of
    // the artifact (or another run of the same test) never sees half a file.
    const QString path = artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    const QString taken = path + QStringLiteral(".") + QString::number(::getpid()) + QStringLiteral(".png");
    // Removes a leftover of the same name, which a failed grab would otherwise load as its own
    // picture.
    QFile::remove(taken);
    QProcess grab;
    grab.setProcessChannelMode(QProcess::MergedChannels);
    grab.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"), QStringLiteral("-video_size"), QStringLiteral("800x480"),
                QStringLiteral("-i"), xvfb->display(), QStringLiteral("-frames:v"), QStringLiteral("1"), taken});
    // Both waits are bounded; a grab that overruns is killed and reaped below, and the picture is
    // then judged by whether it loads.
    const bool ended = grab.waitForStarted(30000) && grab.waitForFinished(60000);
    if (!ended) {
        grab.kill();
        grab.waitForFinished(10000);
    }
    QImage image(taken);
    // The rename stays within one folder, so it replaces the old picture in a single step. If it
    // fails the temporary file is removed, but the image already in memory is still returned.
    if (image.isNull() || std::rename(QFile::encodeName(taken).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(taken);
    EXPECT_FALSE(image.isNull()) << "no screenshot " << path.toStdString() << ": "
                                 << grab.readAll().constData();
    return image;
}

QImage PanelRig::screenshotShowing(const QString& name, const std::function<bool(const QImage&)>& shows,
                                   int timeoutMs)
{
    QImage image;
    // Each try overwrites the same artifact, and a failed grab is recorded as a test failure. On a
    // timeout the last picture is returned all the same, so the caller has to check it.
    waitUntil([&] {
        image = screenshot(name);
        return !image.isNull() && shows(image);
    }, timeoutMs);
    return image;
}

void PanelRig::killService()
{
    service.signal(SIGKILL);
    // Waits for the process to be gone, so that restartService() does not meet it still holding
    // its port.
    service.waitExit(20000);
}

::testing::AssertionResult PanelRig::restartService()
{
    if (!service.start())
        return ::testing::AssertionFailure() << "the service does not start again\n" << service.describe();
    return ::testing::AssertionSuccess();
}

int PanelRig::stopPanel()
{
    // Makes key() fail from here on, before the program itself has ended.
    keyServer.dropClient();
    return panel->stop();
}

::testing::AssertionResult PanelRig::restartPanel(int timeoutMs)
{
    if (panel) {
        panel->stop();
        // Checked now because the old object, and its log with it, is replaced below.
        EXPECT_TRUE(noSanitizerReport(panel->log())) << "frontpanel:\n" << tail(panel->log());
    }
    // The old connection's reader may not have noticed the end yet; clearing the client makes
    // waitClient() wait for the new run's connection.
    keyServer.dropClient();
    // A new run takes the environment as it is now (setPanelEnv since).
    panel = std::make_unique<PanelProgram>(board(), xvfb->display().toStdString(), keyServer.port(),
                                           service.port(), panelEnv_);
    return startPanel(timeoutMs);
}

std::string PanelRig::describe()
{
    std::string text = "--- frontpanel ---\n" + (panel ? tail(panel->log()) : std::string("(not started)"));
    // The harness's first line says whether the service ended, and how.
    const std::string state = service.describe();
    // Without a line break find() gives npos, and substr() then keeps the whole text.
    text += "\n--- service ---\n" + state.substr(0, state.find('\n')) + "\n" + tail(service.output(), 6000) +
            tail(service.errors(), 2000);
    return text;
}
