// Fixture of the browsing-screen tests: a scratch board root with a storage
// tree of real tagged files, the media databases open, a database facade in
// gMediaDb and the program-wide state at its start values.
#pragma once

#include "ListData.h"
#include "MediaDb.h"
#include "MediaLibFixture.h"

#include <QList>
#include <QString>

#include <memory>
#include <string>

class BrowseTest : public MediaLibTest {
protected:
    BrowseTest();
    ~BrowseTest() override;

    // A tagged WAV at a path below the board root ("storage/usb1/a.wav")
    // whose title tag is `title`.
    void writeSong(const std::string& relative, const std::string& title);
    // The facade's listing of a board folder ("/storage/usb1").
    QList<ListData> listing(const QString& folder);
    // Sets the label table's rows (Chinese, English, Japanese, Korean).
    static void setLabelTable(const QList<QStringList>& rows);

    std::unique_ptr<DB> db_;
};
