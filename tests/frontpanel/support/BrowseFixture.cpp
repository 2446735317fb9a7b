/*
 * Puts the program-wide state into a known condition around a browsing test. The constructor
 * resets it before it opens the databases and publishes the facade in gMediaDb; the destructor
 * withdraws that pointer while db_ still exists, as members go only after its body.
 */
#include "BrowseFixture.h"

#include "AudioFixtures.h"
#include "DeviceSettings.h"
#include "MediaLibraryMgr.h"
#include "ProgramState.h"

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
    // The ASSERT macros return from the function and cannot be used in a constructor.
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
    // Returned as a copy, so a later listing does not change it.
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
