// The storage browser over a storage tree of real tagged files under a
// scratch board root: the root with its labels and device icons, entering
// and leaving folders with the position kept, the selected row as drawn,
// device changes and empty folders.
#include "BrowseFixture.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "ProgramState.h"
#include "Ticker.h"
#include "collectForm.h"
#include "mainForm.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Works mainForm through its own methods, with no key events. The program-wide currentPath tells
// the form what to list, so the helpers change the path first and only then call the form.
class BrowserTest : public BrowseTest {
protected:
    // Row texts of the page on screen; the selected row's text is the ticker's.
    QStringList rowTexts(const mainForm& form)
    {
        QStringList out;
        // isHidden() is used because most tests never show the form: isVisible() would then be
        // false for the ticker, and the selected row would read as empty.
        for (int i = 0; i < form.rowLabels.size(); ++i)
            out.append(i == form.rowIndex && !form.ticker->isHidden() ? form.ticker->text()
                                                                      : form.rowLabels[i]->text());
        return out;
    }
    QString picture(const QLabel* label) { return label->property("picture").toString(); }

    // The OK action's way into the selected device or folder.
    void enter(mainForm& form)
    {
        // The index is taken while names and labels still describe the parent folder. The reload
        // at the end replaces both.
        const int index = form.currentIndex;
        // At the root the path must come from names, because a label can differ from its folder:
        // X_b is shown as X1. Below the root, names carry a trailing slash, so the label gives the
        // path part.
        if (currentPath == QLatin1String("/storage")) {
            currentPath += QLatin1Char('/') + form.names.at(index);
            // Set only when a device is entered, so deeper folders keep the device's title. A
            // label "Stick_1" gives "Stick".
            folderTitle = nameBeforeUnderscore(form.labels.at(index));
        } else {
            // A failed assertion leaves only this helper, not the calling test, and the path then
            // stays as it was.
            ASSERT_TRUE(form.names.at(index).endsWith(QLatin1Char('/')));
            currentPath += QLatin1Char('/') + form.labels.at(index);
        }
        // The position of the parent list has to be saved before the reload, which starts the new
        // list at its first entry.
        form.savePosition();
        form.reloadList(0);
    }
    // The back key's way out of a folder.
    void leave(mainForm& form)
    {
        // Cuts from the last slash on: "/storage/usb1/music" has 19 characters and its last slash
        // at 13, so 6 go and "/storage/usb1" is left.
        currentPath.chop(currentPath.size() - currentPath.lastIndexOf(QLatin1Char('/')));
        // goUp() needs the saved position of the folder it returns to, so the entry is dropped
        // from the stack only afterwards.
        form.goUp();
        form.dropPosition();
    }
    void selectName(mainForm& form, const QString& name)
    {
        // Moving down wraps at the end, so as many steps as there are entries visit the whole list
        // once and the loop ends even if the name is missing. The list must not be empty, since
        // at() needs a valid index.
        for (int i = 0; i < form.names.size() && form.names.at(form.currentIndex) != name; ++i)
            form.moveSelection(+1);
        ASSERT_EQ(form.names.at(form.currentIndex), name);
    }
};

TEST_F(BrowserTest, RootShowsDevicesWithUniqueLabelsAndTheirIcons)
{
    // The folders stay empty, which the check inside "disk" relies on further down.
    for (const char* dir : {"X_a", "X_b", "X_c", "sd", "Network", "audioCD", "disk"})
        board_.mkdirs(std::string("storage/") + dir);
    // These files tie a device path to its kind. X_b is in none of them and is still expected with
    // the USB icon below.
    board_.write("run/shm/usb", "/storage/X_a\n");
    board_.write("run/shm/tf", "/storage/sd\n");
    board_.write("run/shm/hdd", "/storage/disk\n");
    storageDirs = QStringList{QStringLiteral("X_a"), QStringLiteral("X_b"), QStringLiteral("X_c"),
                              QStringLiteral("sd"), QStringLiteral("Network"),
                              QStringLiteral("audioCD"), QStringLiteral("disk")};
    // Three roots share a label; the last two have none (no mount list line).
    storageLabels = QStringList{QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"),
                                QStringLiteral("_card"), QStringLiteral("Network")};
    mainForm form;
    form.reloadList(0);
    // A repeated label gets digits until it is unique, so the second X becomes X1 and the third
    // X12, not X2. The two roots without a label fall back to their folder names.
    EXPECT_EQ(form.labels, (QStringList{QStringLiteral("X"), QStringLiteral("X1"),
                                        QStringLiteral("X12"), QStringLiteral("_card"),
                                        QStringLiteral("Network"), QStringLiteral("audioCD"),
                                        QStringLiteral("disk")}));
    EXPECT_EQ(form.names, storageDirs);
    EXPECT_EQ(form.entryCount, 7);
    EXPECT_FALSE(form.isEmpty);
    // The page has five rows. A row shows the label only up to the underscore, so "_card" leaves
    // its row empty although the label itself is kept whole.
    EXPECT_EQ(rowTexts(form), (QStringList{QStringLiteral("X"), QStringLiteral("X1"),
                                           QStringLiteral("X12"), QString(),
                                           QStringLiteral("Network")}));
    EXPECT_EQ(picture(form.rowIcons[0]), QStringLiteral("/root/image/usb.png"));
    EXPECT_EQ(picture(form.rowIcons[1]), QStringLiteral("/root/image/usb.png"));
    EXPECT_EQ(picture(form.rowIcons[3]), QStringLiteral("/root/image/tf.png"));
    EXPECT_EQ(picture(form.rowIcons[4]), QStringLiteral("/root/image/samba.png"));
    // A step of five turns the page. With 7 entries and 5 rows the last full page starts at 7 - 5
    // = 2, so rows 3 and 4 now hold entries 5 and 6, audioCD and disk.
    form.moveSelection(+5);
    EXPECT_EQ(form.topIndex, 2);
    EXPECT_EQ(picture(form.rowIcons[3]), QStringLiteral("/root/image/audiocd.png"));
    EXPECT_EQ(picture(form.rowIcons[4]), QStringLiteral("/root/image/hdd.png"));
    // The counter is one-based: the selection is at index 2, the top of the new page.
    EXPECT_EQ(form.ui.label_42->text(), QStringLiteral("3/7"));
    ListData entry;
    EXPECT_FALSE(form.selectedEntry(&entry)) << "a root is no folder entry";
    // Inside a device the header shows its kind and the label up to "_".
    form.moveSelection(+1);
    form.moveSelection(+1);
    form.moveSelection(+1);
    form.moveSelection(+1);
    // Four single steps from index 2 reach index 6, the last entry.
    ASSERT_EQ(form.names.at(form.currentIndex), QStringLiteral("disk"));
    enter(form);
    EXPECT_EQ(picture(form.ui.label_7), QStringLiteral("/root/image/hdd.png"));
    EXPECT_EQ(form.ui.label_41->text(), QStringLiteral("disk"));
    EXPECT_TRUE(form.isEmpty) << "an empty device";
    leave(form);
    EXPECT_EQ(picture(form.ui.label_7), QStringLiteral("/root/image/listlabel.png"));
    // The way back restores the selection at index 6 as well as the header icon.
    EXPECT_EQ(form.names.at(form.currentIndex), QStringLiteral("disk"));
}

TEST_F(BrowserTest, NewDeviceAtTheRootShowsAfterADeviceChange)
{
    // No folders are created here: at the root the form lists these two program-wide lists, not
    // the disk.
    storageDirs = QStringList{QStringLiteral("usb1")};
    storageLabels = QStringList{QStringLiteral("usb1")};
    mainForm form;
    form.reloadList(0);
    ASSERT_EQ(form.labels.size(), 1);
    storageDirs.append(QStringLiteral("usb2"));
    storageLabels.append(QStringLiteral("usb2"));
    // No events are processed before the checks, so the form's slot has to run within the emit
    // itself.
    emit form.receiveDeviceChangeSignal();
    EXPECT_EQ(form.labels, (QStringList{QStringLiteral("usb1"), QStringLiteral("usb2")}));
    EXPECT_EQ(form.ui.label_42->text(), QStringLiteral("1/2"));
}

TEST_F(BrowserTest, EnteringAndLeavingFoldersKeepsThePosition)
{
    // File names and titles differ on purpose: the labels checked below must come from the title
    // tags, not from "12.wav".
    for (int i = 1; i <= 12; ++i)
        writeSong("storage/usb1/music/" + std::to_string(i) + ".wav", "Track " + std::to_string(i));
    writeSong("storage/usb1/music/zz/a.wav", "Inner A");
    writeSong("storage/usb1/music/zz/b.wav", "Inner B");
    writeSong("storage/usb1/intro.wav", "Intro");
    storageDirs = QStringList{QStringLiteral("usb1")};
    storageLabels = QStringList{QStringLiteral("Stick_1")};
    mainForm form;
    form.reloadList(0);
    enter(form);
    EXPECT_EQ(currentPath, QStringLiteral("/storage/usb1"));
    EXPECT_EQ(form.ui.label_41->text(), QStringLiteral("Stick"));
    ASSERT_EQ(form.labels.size(), 2);
    selectName(form, QStringLiteral("music/"));
    enter(form);
    // Twelve songs and the folder zz.
    ASSERT_EQ(form.labels.size(), 13);
    EXPECT_EQ(folderEntries.size(), 13);
    EXPECT_TRUE(form.labels.contains(QStringLiteral("Track 12")));
    // The folder is last: its page and row are what back must bring again.
    selectName(form, QStringLiteral("zz/"));
    const int top = form.topIndex;
    const int row = form.rowIndex;
    // Page start plus row gives the index in the list, and 12 is the last of 13 entries.
    EXPECT_EQ(top + row, 12);
    enter(form);
    EXPECT_EQ(form.labels, (QStringList{QStringLiteral("Inner A"), QStringLiteral("Inner B")}));
    // The inner list starts at its own first entry, not at the 12 selected in the parent.
    EXPECT_EQ(form.currentIndex, 0);
    ListData chosen;
    ASSERT_TRUE(form.selectedEntry(&chosen));
    EXPECT_EQ(chosen.title, QStringLiteral("Inner A"));
    leave(form);
    EXPECT_EQ(currentPath, QStringLiteral("/storage/usb1/music"));
    EXPECT_EQ(form.topIndex, top);
    EXPECT_EQ(form.rowIndex, row);
    // The index is built from page start and row, so this also shows that the restored pair points
    // at the folder that was left.
    EXPECT_EQ(form.names.at(form.topIndex + form.rowIndex), QStringLiteral("zz/"));
    EXPECT_EQ(form.ticker->text(), QStringLiteral("zz"));
    // A folder whose count changed meanwhile starts again at its first entry.
    writeSong("storage/usb1/new.wav", "New");
    // usb1 had 2 entries when music was entered and has 3 now, so the saved position no longer
    // fits the list and is not used.
    leave(form);
    EXPECT_EQ(currentPath, QStringLiteral("/storage/usb1"));
    EXPECT_EQ(form.labels.size(), 3);
    EXPECT_EQ(form.currentIndex, 0);
    leave(form);
    EXPECT_EQ(currentPath, QStringLiteral("/storage"));
    EXPECT_EQ(form.labels, QStringList{QStringLiteral("Stick_1")});
    EXPECT_EQ(form.ui.label_41->text(), QStringLiteral("Browsing"));
    // Three folders were entered and three left, so each saved position has been dropped again.
    EXPECT_TRUE(form.positions.isEmpty());
    // Going up with an empty stack selects the first entry.
    form.moveSelection(+1);
    form.goUp();
    EXPECT_EQ(form.currentIndex, 0);
}

TEST_F(BrowserTest, SelectedRowIsGreyWithTheTickerDrawingItsText)
{
    for (int i = 1; i <= 7; ++i)
        writeSong("storage/usb1/" + std::to_string(i) + ".wav", "Song number " + std::to_string(i));
    writeSong("storage/usb1/8.wav",
              "<b>Not bold</b> and a title far too long to fit into the six hundred and sixty "
              "pixels of one row");
    // The folder is opened by setting the path directly, without enter(), so no position is saved
    // for it.
    currentPath = QStringLiteral("/storage/usb1");
    mainForm form;
    form.reloadList(0);
    ASSERT_EQ(form.labels.size(), 8);
    form.moveSelection(+1);
    form.moveSelection(+1);
    EXPECT_EQ(form.rowIndex, 2);
    EXPECT_TRUE(form.rowLabels[2]->text().isEmpty()) << "the grey row shows no text of its own";
    EXPECT_EQ(form.ticker->text(), QStringLiteral("Song number 3"));
    EXPECT_FALSE(form.ticker->isRunning()) << "a short text stands still";
    form.show();
    ASSERT_TRUE(processEventsUntil([&] { return form.isVisible(); }));
    QImage shot = form.grab().toImage();
    // geometry() is relative to the label's parent, so it fits the picture of the form only while
    // the row labels are direct children of the form and the picture is not scaled.
    const QRect selected = form.rowLabels[2]->geometry();
    // The point lies 4 pixels inside the right edge, clear of the short text, so it shows the
    // row's background. The same point of the row above must have another colour.
    EXPECT_EQ(QColor(shot.pixel(selected.right() - 4, selected.center().y())), QColor(154, 154, 154));
    const QRect other = form.rowLabels[1]->geometry();
    EXPECT_NE(QColor(shot.pixel(other.right() - 4, other.center().y())), QColor(154, 154, 154));
    // Counts bright pixels along the middle line of the row. The background has a grey value of
    // 154, below the limit of 200, so only the text can add to the count.
    int white = 0;
    for (int x = selected.left(); x < selected.right(); ++x)
        white += qGray(shot.pixel(x, selected.center().y())) > 200 ? 1 : 0;
    EXPECT_GT(white, 5) << "the ticker draws the selected text";
    // Outside text stays plain: the markup shows as typed and scrolls.
    for (int i = 0; i < 5; ++i)
        form.moveSelection(+1);
    // Index 2 plus five steps is 7, the entry with the long title.
    EXPECT_EQ(form.currentIndex, 7);
    EXPECT_TRUE(form.ticker->text().startsWith(QStringLiteral("<b>Not bold</b>")));
    EXPECT_TRUE(form.ticker->isRunning());
    // With QLabel's default format, text that looks like markup would be drawn as rich text, and a
    // title could then change how its row looks.
    for (QLabel* row : form.rowLabels)
        EXPECT_EQ(row->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.ui.label_42->text(), QStringLiteral("8/8"));
    form.moveSelection(+1);
    EXPECT_EQ(form.currentIndex, 0) << "down from the last entry wraps";
}

TEST_F(BrowserTest, DeviceChangeKeepsOrEmptiesTheFolderOnScreen)
{
    writeSong("storage/usb1/a.wav", "A");
    writeSong("storage/usb1/b.wav", "B");
    currentPath = QStringLiteral("/storage/usb1");
    mainForm form;
    form.reloadList(0);
    ASSERT_EQ(form.labels.size(), 2);
    form.moveSelection(+1);
    emit form.receiveDeviceChangeSignal();
    EXPECT_EQ(form.labels.size(), 2) << "the folder still exists";
    EXPECT_EQ(folderEntries.size(), 2);
    // Taken before the folder goes away, because the empty page is expected to leave the counter
    // untouched.
    const QString counter = form.ui.label_42->text();
    // Asserted, because the checks below mean nothing while the folder still exists.
    ASSERT_TRUE(QDir(QString::fromStdString(board("/storage/usb1"))).removeRecursively());
    // The empty page has a background for each language. The second pass also sends a device
    // change to a list that is already empty.
    for (int language : {0, 1}) {
        settingLanguage = language;
        emit form.receiveDeviceChangeSignal();
        EXPECT_TRUE(form.isEmpty);
        EXPECT_TRUE(form.labels.isEmpty());
        EXPECT_TRUE(folderEntries.isEmpty());
        // The path stays on the removed folder; the form does not jump back to the root.
        EXPECT_EQ(currentPath, QStringLiteral("/storage/usb1"));
        EXPECT_EQ(form.property("background").toString(),
                  language == 0 ? QStringLiteral("/root/image/listempty.png")
                                : QStringLiteral("/root/image/empty.png"));
        EXPECT_EQ(form.ui.label_42->text(), counter) << "the page counter keeps its text";
        // isVisibleTo() tells whether the row would show if the form were shown, which it is not
        // here.
        EXPECT_FALSE(form.rowLabels[0]->isVisibleTo(&form));
    }
    // Nothing acts on the empty list.
    form.moveSelection(+1);
    form.moveSelection(+5);
    EXPECT_EQ(form.currentIndex, 0);
    // currentIndex stays 0 on an empty list, so only selectedIndex() tells that nothing is
    // selected.
    EXPECT_EQ(form.selectedIndex(), -1);
    // The null pointer means that the answer must come before anything is written to the result.
    EXPECT_FALSE(form.selectedEntry(nullptr));
}

TEST_F(BrowserTest, EmptyFolderAndEmptyRoot)
{
    board_.mkdirs("storage/usb1/empty");
    currentPath = QStringLiteral("/storage/usb1/empty");
    mainForm form;
    form.reloadList(0);
    EXPECT_TRUE(form.isEmpty);
    EXPECT_EQ(form.entryCount, 0);
    EXPECT_FALSE(form.ticker->isVisible());
    // The same form now goes to the root. usb1 exists on disk, but storageDirs holds no device,
    // and the root lists only that.
    currentPath = QStringLiteral("/storage");
    form.reloadList(0);
    EXPECT_TRUE(form.isEmpty) << "no storage devices";
    EXPECT_FALSE(form.selectedEntry(nullptr));
}

TEST_F(BrowserTest, FavouritesReloadLeavesTheBrowsersEntries)
{
    writeSong("storage/usb1/a.wav", "A");
    writeSong("storage/usb1/b.wav", "B");
    writeSong("storage/usb2/fav.wav", "Favourite");
    // value(0) gives a default entry if the listing is empty, and the stored favourite would then
    // lack the title expected below.
    ListData favourite = listing(QStringLiteral("/storage/usb2")).value(0);
    ASSERT_EQ(db_->addFileToCollectExt(&favourite), 0);
    currentPath = QStringLiteral("/storage/usb1");
    mainForm browser;
    browser.reloadList(0);
    // Selects index 1, which a favourites list of one entry would not have: if the two screens
    // shared their entries, the browser's selection would point past the end.
    browser.moveSelection(+1);
    collectForm favourites;
    favourites.reloadList();
    ASSERT_EQ(favourites.labels, QStringList{QStringLiteral("Favourite")});
    // The favourites were loaded last, yet the browser's two entries must still be in place.
    ASSERT_EQ(folderEntries.size(), 2);
    ListData entry;
    ASSERT_TRUE(browser.selectedEntry(&entry));
    EXPECT_EQ(entry.title, QStringLiteral("B"));
    ASSERT_TRUE(favourites.selectedEntry(&entry));
    EXPECT_EQ(entry.title, QStringLiteral("Favourite"));
}

} // namespace
