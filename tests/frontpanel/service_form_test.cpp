// sanitizer: no-thread the status screen's checks run on a QTimer of the Qt event loop
// The service checks against real processes of this machine, the restarts
// through the board's script stand-ins, and the status screen following the
// real Sonvera as it runs, is killed and is started again by its restart
// script.
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MediaLibraryMgr.h"
#include "ScratchDir.h"
#include "ServiceForm.h"
#include "ServiceHarness.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// A process name no other test or program of this machine uses.
QString uniqueName(const char* tag)
{
    static int serial = 0;
    return QStringLiteral("%1%2x%3").arg(QLatin1String(tag)).arg(getpid()).arg(++serial);
}

// A link named `name` to `target` in the folder: a program run through it
// carries that name in the process table.
QString linkAs(const ScratchDir& dir, const QString& name, const QString& target)
{
    const QString link = QString::fromStdString(dir.path()) + QLatin1Char('/') + name;
    EXPECT_TRUE(QFile::link(target, link));
    return link;
}

// Whether the process has ended (gone, or left for its parent to collect).
bool processEnded(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = status.readAll();
    const int close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() || stat.at(close + 2) == 'Z';
}

// Ends a process this test had a script start: SIGTERM, then SIGKILL.
void endProcess(qint64 pid)
{
    if (pid <= 0)
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!processEventsUntil([&] { return processEnded(pid); }, 20000))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() : boardEnv_("BOARD_ROOT", board_.path()) { settingLanguage = 1; }
    ~ServiceTest() override
    {
        CMediaLibraryMgr::release();
        settingLanguage = 0;
    }

    void installScripts()
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                    {QStringLiteral(SONVERA_SOURCE_DIR "/platform/board/install.sh"),
                                     QString::fromStdString(board_.path())}),
                  0);
    }
    std::string calls() const { return ScratchDir::read(board_.file("var/board/calls.log")); }

    ScratchDir board_;
    ScopedEnv boardEnv_;
};

// A sleeping process whose program carries the name.
class NamedProcess {
public:
    NamedProcess(const ScratchDir& dir, const QString& name)
    {
        process_.start(linkAs(dir, name, QStringLiteral("/bin/sleep")), {QStringLiteral("600")});
        started_ = process_.waitForStarted(20000);
    }
    ~NamedProcess() { stop(); }
    bool started() const { return started_; }
    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(20000);
        }
    }

private:
    QProcess process_;
    bool started_ = false;
};

TEST_F(ServiceTest, ChecksFollowARealProcessByItsProgramName)
{
    ScratchDir bin;
    const QString name = uniqueName("svc");
    EXPECT_EQ(isSonveraRunning(name), 0);
    EXPECT_EQ(getMediaServiceState(name), 0);
    EXPECT_EQ(isRenderServiceRunning(name), 0);
    // The scanning flag alone does not make a stopped server run.
    board_.write("run/shm/minidlna_scanning", "");
    EXPECT_EQ(getMediaServiceState(name), 0);

    NamedProcess process(bin, name);
    ASSERT_TRUE(process.started());
    EXPECT_EQ(isSonveraRunning(name), 1);
    EXPECT_EQ(isRenderServiceRunning(name), 1);
    EXPECT_EQ(getMediaServiceState(name), 2);
    QFile::remove(QString::fromStdString(board_.file("run/shm/minidlna_scanning")));
    EXPECT_EQ(getMediaServiceState(name), 1);
    // A name that only begins the same is another program.
    EXPECT_EQ(isSonveraRunning(name.left(name.size() - 1)), 0);

    process.stop();
    EXPECT_EQ(isSonveraRunning(name), 0);
    EXPECT_EQ(getMediaServiceState(name), 0);
    EXPECT_EQ(isRenderServiceRunning(name), 0);
    EXPECT_EQ(isSonveraRunning(QString()), 0);
}

TEST_F(ServiceTest, ANameInAnotherProgramsArgumentsIsNotThatProgram)
{
    // A shell whose command line mentions the name, as an editor on a file of
    // that name would: the service is not running.
    const QString name = uniqueName("arg");
    QProcess shell;
    // The shell waits on its own input (no child left behind when it is killed).
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line"), name});
    ASSERT_TRUE(shell.waitForStarted(20000));
    EXPECT_EQ(isSonveraRunning(name), 0);
    shell.kill();
    shell.waitForFinished(20000);
}

TEST_F(ServiceTest, EachRestartRunsItsScript)
{
    installScripts();
    struct Case {
        int index;
        const char* log;
    };
    const Case cases[] = {
        {0, "call restart_sonvera.sh 0\n"},
        {1, "call restart_media_service.sh 0\n"},
        {2, "call restart_render_service.sh 0\n"},
        {4, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        QFile::remove(QString::fromStdString(board_.file("var/board/calls.log")));
        EXPECT_EQ(restartService(c.index), 0);
        EXPECT_EQ(calls(), c.log);
    }
}

TEST_F(ServiceTest, RestartAllEmptiesTheMediaTablesAndRescans)
{
    installScripts();
    board_.mkdirs("root/zelk");
    CMediaLibraryMgr* library = CMediaLibraryMgr::getInstance();
    ASSERT_EQ(library->openDatabases(), 0);
    for (int n = 1; n <= 3; ++n) {
        CMediaItemExt item;
        item.Url = "/storage/USB1/" + std::to_string(n) + ".flac";
        item.Name = "Song " + std::to_string(n);
        CMediaItemExt copy = item, cached = item;
        ASSERT_EQ(library->addToRecent(&item), 0);
        ASSERT_EQ(library->addToCollect(&copy), 0);
        ASSERT_EQ(library->metadataCache()->writeMediaItem(&cached), 0);
    }
    ASSERT_EQ(library->recentList()->count(), 3);

    ServiceForm form;
    form.restartSelectedService(3);
    EXPECT_EQ(library->recentList()->count(), 0);
    EXPECT_EQ(library->collectList()->count(), 0);
    EXPECT_EQ(library->metadataCache()->count(), 0);
    EXPECT_EQ(calls(), "call restart_sonvera.sh 0\n"
                       "call restart_media_service.sh 1\narg:rescan\n"
                       "call restart_render_service.sh 0\n");
    // Marked stopped until the next check.
    EXPECT_EQ(form.lblSonveraStatus->text(), QStringLiteral("stop"));
    EXPECT_EQ(form.lblMediaServiceStatus->text(), QStringLiteral("stop"));
    EXPECT_EQ(form.lblMediaRenderStatus->text(), QStringLiteral("stop"));
}

TEST_F(ServiceTest, MissingScriptsAreNotReportedAndTheTablesStillEmpty)
{
    board_.mkdirs("root/zelk");
    CMediaLibraryMgr* library = CMediaLibraryMgr::getInstance();
    ASSERT_EQ(library->openDatabases(), 0);
    CMediaItemExt item;
    item.Url = "/storage/USB1/a.flac";
    ASSERT_EQ(library->addToRecent(&item), 0);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(restartService(index), 0) << index;
    EXPECT_EQ(library->recentList()->count(), 0);
}

TEST_F(ServiceTest, SelectionWrapsOverTheFourRows)
{
    ServiceForm form;
    EXPECT_EQ(form.selectedRow, 0);
    EXPECT_EQ(form.highlight->geometry(), QRect(0, 95, 800, 62));
    const std::pair<int, int> steps[] = {{-1, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {-1, 2}};
    const int rowY[] = {100, 180, 260, 340};
    for (const auto& [delta, row] : steps) {
        form.moveSelection(delta);
        EXPECT_EQ(form.selectedRow, row);
        EXPECT_EQ(form.highlight->geometry(), QRect(0, rowY[row] - 5, 800, 62)) << row;
    }
    EXPECT_EQ(form.highlight->styleSheet(), QStringLiteral("QLabel{background:rgb(154,154,154)};"));
}

TEST_F(ServiceTest, StatesShowTheirTextsAndColours)
{
    ScratchDir bin;
    const QString media = uniqueName("med");
    NamedProcess server(bin, media);
    ASSERT_TRUE(server.started());
    board_.write("run/shm/minidlna_scanning", "");
    ServiceForm form;
    form.setProcessNames(uniqueName("none"), media, uniqueName("none"));
    form.onRefreshTimer();
    form.renderState = 9;
    form.show();
    EXPECT_EQ(form.lblTitle->text(), QStringLiteral("System Service Status"));
    EXPECT_EQ(form.lblResetAll->text(), QStringLiteral("Restart all service"));
    const std::tuple<QLabel*, const char*, const char*> cases[] = {
        {form.lblSonveraStatus, "stop", "color:red"},
        {form.lblMediaServiceStatus, "scanning", "color:orange"},
        {form.lblMediaRenderStatus, "unknown", "color:white"},
    };
    for (const auto& [label, text, style] : cases) {
        EXPECT_EQ(label->text(), QLatin1String(text));
        EXPECT_EQ(label->styleSheet(), QLatin1String(style));
    }
    EXPECT_TRUE(form.refreshTimer->isActive());
    EXPECT_EQ(form.refreshTimer->interval(), 2000);
}

TEST_F(ServiceTest, ConfirmationAsksAboutTheChosenService)
{
    ConfirmServiceForm confirm;
    const char* questions[] = {"Are you sure to restart sonvera?",
                               "Are you sure to restart media library service?",
                               "Are you sure to restart media render service?",
                               "Are you sure to restart all service?"};
    for (int index = 0; index < 4; ++index) {
        confirm.setServiceIndex(index);
        confirm.setPromptText();
        EXPECT_EQ(confirm.promptLabel()->text(), QLatin1String(questions[index]));
    }
    confirm.setServiceIndex(7);
    confirm.setPromptText();
    EXPECT_EQ(confirm.promptLabel()->text(), QLatin1String(questions[3]));
}

TEST_F(ServiceTest, StatusScreenFollowsTheRealServiceThroughKillAndRestart)
{
    installScripts();
    ScratchDir bin;
    const QString name = uniqueName("Sv");
    const QString binary = linkAs(bin, name, QStringLiteral(SONVERA_BINARY));
    ServiceHarness service;
    service.setBinary(binary.toStdString());
    ASSERT_TRUE(service.start()) << service.describe();

    ServiceForm form;
    form.setProcessNames(name, uniqueName("none"), uniqueName("none"));
    form.show();
    const auto shows = [&](const char* text) {
        return processEventsUntil([&] { return form.lblSonveraStatus->text() == QLatin1String(text); },
                                  30000);
    };
    // Every state reads "running" until the first check; the absent media
    // server shows that a check ran.
    ASSERT_TRUE(processEventsUntil(
        [&] { return form.lblMediaServiceStatus->text() == QLatin1String("stop"); }, 30000));
    EXPECT_EQ(form.lblSonveraStatus->text(), QStringLiteral("running"));
    EXPECT_EQ(form.lblSonveraStatus->styleSheet(), QStringLiteral("color:green"));

    ASSERT_TRUE(service.signal(SIGKILL));
    EXPECT_EQ(service.waitExit(), 128 + SIGKILL);
    ASSERT_TRUE(shows("stop"));
    EXPECT_EQ(form.lblSonveraStatus->styleSheet(), QStringLiteral("color:red"));

    // The restart script's stand-in starts the binary again on a port of its own.
    const int port = ServiceHarness::freePort();
    ScopedEnv restartBinary("SONVERA_RESTART_BINARY", binary.toStdString());
    ScopedEnv restartPort("SONVERA_PORT", std::to_string(port));
    form.restartSelectedService(0);
    const QString pidFile = QString::fromStdString(board_.file("var/board/sonvera.pid"));
    qint64 restarted = 0;
    if (QFile::exists(pidFile))
        restarted = ScratchDir::read(pidFile.toStdString()).empty()
                        ? 0
                        : std::stoll(ScratchDir::read(pidFile.toStdString()));
    EXPECT_GT(restarted, 0) << calls();
    EXPECT_EQ(calls(), "call restart_sonvera.sh 0\n");
    const bool running = shows("running");
    // The restarted service answers on its port.
    bool listening = false;
    if (running) {
        listening = processEventsUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
                return probe.waitForConnected(1000);
            },
            30000);
    }
    endProcess(restarted);
    EXPECT_TRUE(running) << ScratchDir::read(board_.file("var/board/sonvera.log"));
    EXPECT_TRUE(listening) << ScratchDir::read(board_.file("var/board/sonvera.log"));
    ASSERT_TRUE(shows("stop"));
}

} // namespace
