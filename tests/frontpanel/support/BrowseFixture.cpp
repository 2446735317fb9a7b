#include "BrowseFixture.h"

#include "AudioFixtures.h"
#include "DeviceSettings.h"
#include "MediaLibraryMgr.h"
#include "ProgramState.h"
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>

namespace {
void clearTables()
{
    for (MostPlayedEntry& element : mostPlayedList)
        element = MostPlayedEntry();
    currentListing.clear();
    chineseLabels.clear();
    englishLabels.clear();
    japaneseLabels.clear();
    koreanLabels.clear();
}
} // namespace

BrowseTest::BrowseTest()
{
    resetProgramState();
    clearTables();
    settingLanguage = 1;
    EXPECT_EQ(CMediaLibraryMgr::getInstance()->openDatabases(), 0);
    db_ = std::make_unique<DB>();
    gMediaDb = db_.get();
}

BrowseTest::~BrowseTest()
{
    gMediaDb = nullptr;
    resetProgramState();
    clearTables();
    settingLanguage = 0;
}

void BrowseTest::writeSong(const std::string& relative, const std::string& title)
{
    const std::string path = board_.file(relative);
    board_.mkdirs(relative.substr(0, relative.rfind('/')));
    fixtures::writeWav(path, fixtures::pcm(44100, 2, 16, 441), {{"INAM", title}, {"IART", "Artist"}});
}

QList<ListData> BrowseTest::listing(const QString& folder)
{
    db_->listDir(folder);
    return currentListing;
}

void BrowseTest::setLabelTable(const QList<QStringList>& rows)
{
    for (const QStringList& row : rows) {
        chineseLabels.append(row.value(0));
        englishLabels.append(row.value(1));
        japaneseLabels.append(row.value(2));
        koreanLabels.append(row.value(3));
    }
}

QString artifactsDir()
{
    const char* dir = std::getenv("SONVERA_ARTIFACTS_DIR");
    const QString path = dir != nullptr && *dir != '\0'
                             ? QString::fromUtf8(dir)
                             : QStringLiteral(SONVERA_BUILD_DIR "/artifacts");
    QDir().mkpath(path);
    return path;
}

bool runOnXvfb(const QString& filter, QString* output)
{
    XvfbDisplay x;
    if (!x.ok()) {
        *output = QStringLiteral("Xvfb did not start");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SONVERA_ON_XVFB"), QStringLiteral("1"));
    env.remove(QStringLiteral("XAUTHORITY"));
    // Qt's X11 libraries keep allocations to the end; the child only draws,
    // the leak checks run in the offscreen tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForStarted(20000) || !child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished(10000);
        *output = QStringLiteral("the child did not finish");
        return false;
    }
    *output = QString::fromUtf8(child.readAll());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output->contains(QStringLiteral("[  PASSED  ]")) &&
           !output->contains(QStringLiteral("[  FAILED  ]"));
}
