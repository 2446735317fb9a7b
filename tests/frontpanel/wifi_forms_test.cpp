// The Wi-Fi list (0, 2 and 5 networks, scrolling, blank scan lines, the bar
// under the row OK picks, the in-use mark) and the password keyboard (moves
// over its special keys as a table, pages, typing, delete, the stored file
// with its mode), and no log line holding the password.
#include "BoardRootTest.h"
#include "KeyboardDriver.h"
#include "LogCapture.h"
#include "WIFIKeyboard.h"
#include "WifiForms.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kMark = QStringLiteral("/root/image/selected.png");

class WifiFormsTest : public BoardRootTest {
protected:
    WifiFormsTest()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(boardFile("root/image/selected.png"), "PNG");
    }
    static QStringList rowTexts(const WIFIListForm& list)
    {
        QStringList texts;
        for (QLabel* row : list.rowLabels)
            texts.append(row->text());
        return texts;
    }
    static int barRow(const WIFIListForm& list) { return (list.highlightBar->y() - 217) / 65; }
    static std::string fileText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
    }
};

TEST_F(WifiFormsTest, EmptyScanShowsNoWifiAndIgnoresMoves)
{
    WIFIListForm list;
    list.fillNetworkList();
    EXPECT_EQ(rowTexts(list), (QStringList{QStringLiteral("no wifi"), QString(), QString()}));
    list.moveSelection(1);
    list.moveSelection(-1);
    EXPECT_EQ(list.selectedRow, 0);
    EXPECT_EQ(list.selectedText(), QString());
    EXPECT_FALSE(list.highlightBar->isVisibleTo(&list));
}

TEST_F(WifiFormsTest, ScrollingOverTwoAndFiveNetworks)
{
    struct Step {
        int delta;
        int row;
        int top;
        const char* picked;
    };
    struct Case {
        QStringList scan;
        std::vector<Step> steps;
    };
    const QStringList five{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3"),
                           QStringLiteral("n4"), QStringLiteral("n5")};
    const Case cases[] = {
        {{QStringLiteral("a"), QStringLiteral("b")},
         {{-1, 0, 0, "a"}, {1, 1, 0, "b"}, {1, 1, 0, "b"}, {-1, 0, 0, "a"}}},
        {five,
         {{-1, 0, 0, "n1"},
          {1, 1, 0, "n2"},
          {1, 2, 0, "n3"},
          {1, 2, 1, "n4"},
          {1, 2, 2, "n5"},
          {1, 2, 2, "n5"},
          {-1, 1, 2, "n4"},
          {-1, 0, 2, "n3"},
          {-1, 0, 1, "n2"},
          {-1, 0, 0, "n1"},
          {0, 0, 0, "n1"}}},
    };
    for (const Case& c : cases) {
        wifiScanList = c.scan;
        WIFIListForm list;
        list.fillNetworkList();
        for (const Step& s : c.steps) {
            list.moveSelection(s.delta);
            EXPECT_EQ(list.selectedRow, s.row) << s.picked;
            EXPECT_EQ(list.topIndex, s.top) << s.picked;
            // The bar is under the row OK picks.
            EXPECT_EQ(barRow(list), s.row) << s.picked;
            EXPECT_EQ(list.selectedText().toStdString(), s.picked);
            EXPECT_EQ(list.rowLabels[s.row]->text().toStdString(), s.picked);
        }
    }
}

TEST_F(WifiFormsTest, RefillPutsTheBarOnTheFirstRowAndSkipsBlankNames)
{
    wifiScanList = QStringList{QStringLiteral("\"A\""), QStringLiteral("\"B\""), QStringLiteral("\"C\"")};
    WIFIListForm list;
    list.fillNetworkList();
    list.moveSelection(1);
    list.moveSelection(1);
    ASSERT_EQ(barRow(list), 2);
    wifiScanList = QStringList{QStringLiteral("\"\""), QStringLiteral("\"Home\""), QString(),
                    QStringLiteral("  "), QStringLiteral("\"Cafe\"")};
    list.fillNetworkList();
    EXPECT_EQ(list.networks(), (QStringList{QStringLiteral("\"Home\""), QStringLiteral("\"Cafe\"")}));
    EXPECT_EQ(rowTexts(list),
              (QStringList{QStringLiteral("\"Home\""), QStringLiteral("\"Cafe\""), QString()}));
    EXPECT_EQ(list.selectedRow, 0);
    EXPECT_EQ(barRow(list), 0);
    EXPECT_EQ(list.selectedText(), QStringLiteral("\"Home\""));
    EXPECT_TRUE(list.networkIcons[2]->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(WifiFormsTest, InUseMarkNeedsTheLinkFileAndTheName)
{
    wifiScanList = QStringList{QStringLiteral("\"Cafe\""), QStringLiteral("\"Home\"")};
    auto marked = [](const WIFIListForm& list) {
        QList<bool> m;
        for (QLabel* mark : list.inUseMarks)
            m.append(!mark->pixmap(Qt::ReturnByValue).isNull());
        return m;
    };
    struct Case {
        const char* current;
        bool linkFile;
        QList<bool> marks;
    };
    const Case cases[] = {
        {"Home", false, {false, false, false}},
        {"Home", true, {false, true, false}},
        {"\"Home\"", true, {false, true, false}}, // the name as chosen on the list
        {"Other", true, {false, false, false}},
        {"", true, {false, false, false}},
    };
    WIFIListForm list;
    for (const Case& c : cases) {
        QFile::remove(boardFile("run/shm/wlan0"));
        if (c.linkFile)
            dir_.write("run/shm/wlan0", "");
        currentSsid = QString::fromUtf8(c.current);
        list.fillNetworkList();
        EXPECT_EQ(marked(list), c.marks) << c.current << " " << c.linkFile;
    }
    // The two-second tick (a move of 0) picks up a link that came later.
    QFile::remove(boardFile("run/shm/wlan0"));
    currentSsid = QStringLiteral("Cafe");
    list.fillNetworkList();
    EXPECT_EQ(marked(list), (QList<bool>{false, false, false}));
    dir_.write("run/shm/wlan0", "");
    list.moveSelection(0);
    EXPECT_EQ(marked(list), (QList<bool>{true, false, false}));
    // After a connect request the OK action marks the selected row.
    list.moveSelection(1);
    list.setSelectedMark(kMark);
    EXPECT_EQ(marked(list), (QList<bool>{true, true, false}));
}

TEST_F(WifiFormsTest, ListTextsByLanguage)
{
    WIFIListForm list;
    settingLanguage = 1;
    list.show();
    EXPECT_EQ(list.label_4->text(), QStringLiteral("Select an access point "));
    EXPECT_EQ(list.label->text(), QStringLiteral("Network (SSID)"));
    list.hide();
    settingLanguage = 5;
    list.show();
    EXPECT_EQ(list.label->text(), QStringLiteral("Network (SSID)"));
}

TEST_F(WifiFormsTest, KeyboardMovesOverItsSpecialKeys)
{
    enum Op { L, R, U, D };
    struct Case {
        int from;
        Op op;
        int to;
    };
    const Case cases[] = {
        {31, L, 29}, {30, L, 29}, {12, L, 35}, {24, L, 35}, {0, L, 11},  {5, L, 4},
        {29, R, 31}, {11, R, 0},  {23, R, 24}, {35, R, 24}, {5, R, 6},   {34, R, 35},
        {35, U, 11}, {23, U, 11}, {5, U, 5},   {18, U, 6},  {29, U, 17},
        {18, D, 30}, {11, D, 23}, {30, D, 30}, {24, D, 24}, {0, D, 12},
    };
    WIFIKeyboard keyboard;
    for (const Case& c : cases) {
        keyboard.highlightedKey = c.from;
        switch (c.op) {
        case L: keyboard.keyLeft(); break;
        case R: keyboard.keyRight(); break;
        case U: keyboard.keyUp(); break;
        case D: keyboard.keyDown(); break;
        }
        EXPECT_EQ(keyboard.highlightedKey, c.to) << c.from << " op " << c.op;
    }
    // The wide and the tall key share one area each.
    EXPECT_EQ(keyboard.keyRect(29), QRect(341, 322, 118, 50));
    EXPECT_EQ(keyboard.keyRect(30), keyboard.keyRect(29));
    EXPECT_EQ(keyboard.keyRect(23), QRect(715, 265, 55, 107));
    EXPECT_EQ(keyboard.keyRect(35), keyboard.keyRect(23));
}

TEST_F(WifiFormsTest, KeyboardPagesTypingAndDelete)
{
    WIFIKeyboard keyboard;
    keyboard.show();
    struct Step {
        int key;
        int page;       // page after the press
        const char* field;
    };
    const Step steps[] = {
        {13, 0, "a"},   {0, 1, "a"},     {13, 1, "aA"},   {29, 1, "aA "},   {24, 2, "aA "},
        {13, 2, "aA !"}, {30, 2, "aA ! "}, {0, 3, "aA ! "}, {13, 3, "aA ! '"}, {29, 3, "aA ! '"},
        {22, 3, "aA ! '\xc2\xa5"}, {0, 2, "aA ! '\xc2\xa5"}, {24, 0, "aA ! '\xc2\xa5"},
        {11, 0, "aA ! '"}, {34, 0, "aA ! '."}, {12, 0, "aA ! '."},
    };
    for (const Step& s : steps) {
        keyboard.highlightedKey = s.key;
        keyboard.pressKey();
        EXPECT_EQ(keyboard.currentPage(), s.page) << s.key;
        EXPECT_EQ(keyboard.lineEdit->text().toStdString(), s.field) << s.key;
        EXPECT_EQ(keyboard.highlightedKey, s.key); // the highlight stays
    }
    for (int i = 0; i < 10; ++i)
        keyboard.backspace();
    EXPECT_EQ(keyboard.lineEdit->text(), QString()); // more deletes than characters
    // Showing again starts afresh.
    keyboard.lineEdit->setText(QStringLiteral("x"));
    keyboard.highlightedKey = 0;
    keyboard.pressKey(); // page 1
    keyboard.highlightedKey = 7;
    keyboard.hide();
    keyboard.show();
    EXPECT_EQ(keyboard.currentPage(), 0);
    EXPECT_EQ(keyboard.highlightedKey, 0);
    EXPECT_EQ(keyboard.lineEdit->text(), QString());
}

TEST_F(WifiFormsTest, KeyboardPromptNamesTheNetwork)
{
    WIFIKeyboard keyboard;
    currentSsid = QStringLiteral("\"Home\"");
    keyboard.setNetworkName();
    EXPECT_EQ(keyboard.label_40->text().toStdString(), "输入密码连接\"Home\"");
    settingLanguage = 1;
    keyboard.show();
    EXPECT_EQ(keyboard.label_40->text().toStdString(), "Enter password to connect\"Home\"");
    EXPECT_EQ(keyboard.label_41->text().toStdString(), "Network Settings");
}

TEST_F(WifiFormsTest, ConnectStoresOneNetworkOwnerOnly)
{
    WIFIKeyboard keyboard;
    const QString path = boardFile("root/zelk/wificonfig");
    struct Step {
        const char* ssid;
        const char* password;
        QStringList saved;
        QStringList passwords;
    };
    const Step steps[] = {
        {"\"Home\"", "pw-one", {QStringLiteral("Home")}, {QStringLiteral("pw-one")}},
        {"Cafe", "pw two", {QStringLiteral("Home"), QStringLiteral("Cafe")},
         {QStringLiteral("pw-one"), QStringLiteral("pw two")}},
        {"Home", "pw-three", {QStringLiteral("Home"), QStringLiteral("Cafe")},
         {QStringLiteral("pw-three"), QStringLiteral("pw two")}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(keyboard.requestConnect(QString::fromUtf8(s.ssid), QString::fromUtf8(s.password)), 0);
        QString unquoted = QString::fromUtf8(s.ssid);
        unquoted.remove(QLatin1Char('"'));
        EXPECT_EQ(fileText(path), unquoted.toStdString() + ":" + s.password + "\n");
        struct stat st;
        ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(savedSsids, s.saved);
        EXPECT_EQ(savedPasswords, s.passwords);
        EXPECT_EQ(currentSsid.toStdString(), s.ssid); // quotes kept
        EXPECT_EQ(lastConnectSsid.toStdString(), s.ssid);
        EXPECT_EQ(wifiPassword.toStdString(), s.password);
    }
}

TEST_F(WifiFormsTest, UnwritableFileStillUpdatesTheValues)
{
    WIFIKeyboard keyboard;
    ASSERT_TRUE(QDir(boardFile("root/zelk")).removeRecursively());
    dir_.write("root/zelk", "a file where the folder should be");
    EXPECT_LT(keyboard.requestConnect(QStringLiteral("Home"), QStringLiteral("pw")), 0);
    EXPECT_EQ(savedSsids, QStringList{QStringLiteral("Home")});
    EXPECT_EQ(currentSsid, QStringLiteral("Home"));
    EXPECT_EQ(wifiPassword, QStringLiteral("pw"));
}

// The whole path of a wireless set-up on the screens, as the OK actions call
// them: the list from a scan, a network picked, the password typed key by
// key, the connect key. Every log line is captured: none holds the password.
TEST_F(WifiFormsTest, PickTypeConnectLogsNoPassword)
{
    const QString password = QStringLiteral("Tr0ub4dor&3 x");
    LogCapture logs;
    wifiScanList = QStringList{QStringLiteral("\"Cafe\""), QStringLiteral("\"\""), QStringLiteral("\"Home\"")};
    WIFIListForm list;
    WIFIKeyboard keyboard;
    list.show();
    list.fillNetworkList();
    list.moveSelection(1);
    // OK on the list.
    currentSsid = list.selectedText();
    keyboard.setNetworkName();
    keyboard.show();
    list.hide();
    ASSERT_TRUE(typeOnKeyboard(keyboard, password));
    EXPECT_EQ(keyboard.lineEdit->text(), password);
    ASSERT_TRUE(pressKeyAt(keyboard, 35));
    // After the connect key.
    list.show();
    list.setSelectedMark(kMark);
    keyboard.hide();

    EXPECT_EQ(fileText(boardFile("root/zelk/wificonfig")), "Home:" + password.toStdString() + "\n");
    struct stat st;
    ASSERT_EQ(::stat(boardFile("root/zelk/wificonfig").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(currentSsid, QStringLiteral("\"Home\""));
    EXPECT_FALSE(list.inUseMarks[1]->pixmap(Qt::ReturnByValue).isNull());

    const QStringList lines = LogCapture::captured();
    EXPECT_TRUE(lines.contains(QStringLiteral("wifi keyboard: connect")));
    EXPECT_TRUE(lines.contains(QStringLiteral("wifi keyboard: page 1")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        // Nor the key numbers of the letters typed.
        EXPECT_FALSE(line.contains(QStringLiteral("key "))) << line.toStdString();
    }
}

} // namespace
