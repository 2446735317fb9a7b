// sanitizer: no-thread the pop-ups hide on QTimer timeouts of the Qt event loop
// The system information screen and the mode and notice pop-ups over a
// temporary board root: the fields read from cpuinfo and the version file,
// the captions per language, each pop-up's picture and when it hides itself.
#include "AboutForm.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "NoticePopups.h"
#include "ScratchDir.h"
#include "ScreenLook.h"
#include "SharedTimer.h"
#include "WindowStack.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QNetworkInterface>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Points BOARD_ROOT at an empty scratch folder for each test, so the screens find just the files
// that the test puts there. settingLanguage is a global that outlives the test; it is set to 0 on
// both sides so that no test inherits another's language.
class SystemScreensTest : public ::testing::Test {
protected:
    SystemScreensTest() : boardEnv_("BOARD_ROOT", board_.path()) { settingLanguage = 0; }
    ~SystemScreensTest() override { settingLanguage = 0; }

    // A solid picture of the colour under "/root/image/<name>".
    void picture(const char* name, QRgb colour) const
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        board_.mkdirs("root/image");
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and then fails on its colours as well.
        ASSERT_TRUE(image.save(QString::fromStdString(board_.file(std::string("root/image/") + name)), "PNG"));
    }
    // The colour drawn in the middle of the widget.
    static QRgb middle(QWidget* widget)
    {
        const QImage shot = widget->grab().toImage();
        // The mask drops the alpha byte, so the result compares directly with a plain 0xRRGGBB
        // value.
        return shot.pixel(shot.width() / 2, shot.height() / 2) & 0xffffff;
    }

    // Must stay ahead of boardEnv_: members are built in the order of their declaration, and
    // boardEnv_ is built from this folder's path.
    ScratchDir board_;
    ScopedEnv boardEnv_;
};

// --- the information screen ---

struct AboutCase {
    // One board as it is found on disk and the two texts the information screen must make of it. A
    // null file is not written at all, which differs from an empty one.
    const char* name;
    const char* cpuinfo;   // null: no file
    const char* version;   // null: no file
    const char* serial;
    const char* shownVersion;
};

// The serial is the text behind the last colon of its line, without blanks: "Serial : a:b: second
// " gives "second". The version is cut to ten characters, so "Z1-2.4.17-build" gives "Z1-2.4.17-".
// Of a shorter one the last character goes, whatever it is: "1.0" with its line end gives "1.0",
// but "abc" without one gives "ab".
const AboutCase kAboutCases[] = {
    {"serial and long version", "processor\t: 0\nHardware\t: Z1\nSerial\t\t: 0000000012ab34cd\n",
     "Z1-2.4.17-build\n", "0000000012ab34cd", "Z1-2.4.17-"},
    {"second serial line wins", "Serial : first\nRevision : 1\nSerial : a:b: second \n", "1.0\n", "second",
     "1.0"},
    {"no serial line", "processor\t: 0\nBogoMIPS\t: 100\n", "V3\n", "", "V3"},
    {"last line without line end loses a character", "Serial : 7\n", "abc", "7", "ab"},
    {"empty version file", "Serial : 9\n", "", "9", ""},
    {"no version file", "Serial : 9\n", nullptr, "9", ""},
    {"no cpuinfo: the version is not read either", nullptr, "V3\n", "", ""},
};

TEST_F(SystemScreensTest, AboutFormReadsSerialAndVersion)
{
    for (const AboutCase& c : kAboutCases) {
        SCOPED_TRACE(c.name);
        // A board of its own for each row, laid over the fixture's: a file left from the row
        // before would spoil the rows that have none.
        ScratchDir board;
        ScopedEnv env("BOARD_ROOT", board.path());
        if (c.cpuinfo != nullptr)
            board.write("proc/cpuinfo", c.cpuinfo);
        if (c.version != nullptr)
            board.write("work/version", c.version);
        // Built only after the files and the variable are in place; the texts are checked without
        // showing the form, so they must be read at construction.
        AboutForm about;
        EXPECT_EQ(about.pixlabel_3->text(), QString::fromUtf8(c.serial));
        EXPECT_EQ(about.pixlabel_2->text(), QString::fromUtf8(c.shownVersion));
        EXPECT_EQ(about.pixlabel->text(), QStringLiteral("Z1"));
        // Plain text keeps a serial that looks like markup from being drawn as rich text.
        EXPECT_EQ(about.pixlabel_3->textFormat(), Qt::PlainText);
    }
}

// The first line holds 11 + 130 = 141 characters before its "Serial : wrong", so that text sits
// deep inside a line. Only the second line really begins with the word.
TEST_F(SystemScreensTest, AboutFormLongCpuinfoLineIsNotTakenForASerialLine)
{
    // The tail of an overlong line starts a read piece, not a line.
    board_.write("proc/cpuinfo", "Features : " + std::string(130, 'x') + "Serial : wrong\nSerial : right\n");
    AboutForm about;
    EXPECT_EQ(about.pixlabel_3->text(), QStringLiteral("right"));
}

TEST_F(SystemScreensTest, AboutFormCaptionsFollowTheLanguageOnEveryShow)
{
    struct Case {
        int language;
        const char* title;
        const char* version;
    };
    // The order matters: the row with 5 expects the captions of the row before it, so it has to
    // follow the row with 0.
    const Case cases[] = {
        {1, "System Info", "Version"},
        {2, "システム情報", "バージョン"},
        {3, "시스템 정보", "버전"},
        {0, "关于本机", "版本"},
        {5, "关于本机", "版本"},  // another value keeps the captions as they are
    };
    AboutForm about;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        settingLanguage = c.language;
        // The captions change on showing, not when settingLanguage is written. The hide at the end
        // of each round is needed because show() on a visible widget does nothing.
        about.show();
        EXPECT_EQ(about.label_41->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(about.label2->text(), QString::fromUtf8(c.version));
        about.hide();
    }
    settingLanguage = 1;
    about.show();
    EXPECT_EQ(about.label->text(), QStringLiteral("Product Model"));
    EXPECT_EQ(about.label3->text(), QStringLiteral("Serial Number"));
    EXPECT_EQ(about.ip_text->text(), QStringLiteral("Wired IP:"));
}

// Works on a machine with or without these interfaces: the expected text is worked out from the
// same list that Qt offers, and the marker "earlier" stands where an interface is missing or has
// no address.
TEST_F(SystemScreensTest, AboutFormAddressesComeFromTheInterfaceList)
{
    AboutForm about;
    about.ip_string->setText(QStringLiteral("earlier"));
    about.wifi_ip_string->setText(QStringLiteral("earlier"));
    about.show();
    // The machine's own interfaces: a missing one keeps the earlier text.
    for (const auto& [name, label] : {std::make_pair("eth0", about.ip_string),
                                      std::make_pair("wlan0", about.wifi_ip_string)}) {
        SCOPED_TRACE(name);
        const QNetworkInterface netif = QNetworkInterface::interfaceFromName(QLatin1String(name));
        // The first entry counts, whether it is an IPv4 or an IPv6 address.
        const QString expected = netif.isValid() && !netif.addressEntries().isEmpty()
                                     ? netif.addressEntries().first().ip().toString()
                                     : QStringLiteral("earlier");
        EXPECT_EQ(label->text(), expected);
    }
}

TEST_F(SystemScreensTest, AboutFormBackgroundIsItsPicture)
{
    picture("about.png", 0x204060);
    AboutForm about;
    EXPECT_EQ(screenBackground(&about), QStringLiteral("/root/image/about.png"));
    const QImage shot = about.grab().toImage();
    // The test picture is only 240 pixels high, so its colour at y = 470 also shows that the
    // background is drawn beyond the picture's own height.
    EXPECT_EQ(shot.pixel(5, 470) & 0xffffff, 0x204060u);
}

// --- the pop-ups ---

TEST_F(SystemScreensTest, PopupsShowTheirPicturesAtConstruction)
{
    // The pictures must exist before the pop-ups are built, as nothing afterwards asks for them to
    // be loaded. Each has its own colour, so a pop-up that takes another's picture fails.
    picture("coax_1.PNG", 0x112233);
    picture("DLNA-1.PNG", 0x223344);
    picture("BT-e.png", 0x334455);
    picture("41.png", 0x445566);
    picture("1.png", 0x556677);
    picture("help1.png", 0x667788);
    picture("33.png", 0x778899);
    DigSelect dig;
    DLANFORM dlna;
    BTFORM bt;
    NOSCREENFORM noScreen;
    IMAGEFORM image;
    HELPFORM help;
    RestartupnpServer notice;
    const std::pair<QWidget*, QRgb> cases[] = {{&dig, 0x112233},   {&dlna, 0x223344},  {&bt, 0x334455},
                                               {&noScreen, 0x445566}, {&image, 0x556677}, {&help, 0x667788},
                                               {&notice, 0x778899}};
    for (const auto& [widget, colour] : cases) {
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_EQ(widget->size(), QSize(320, 240));
        EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(middle(widget), colour);
        // The battery icon's place.
        auto* icon = widget->findChild<QLabel*>();
        ASSERT_NE(icon, nullptr);
    }
}

TEST_F(SystemScreensTest, DigSelectPicturePerInput)
{
    picture("coax_1.PNG", 0x101010);
    picture("coax_2.PNG", 0x202020);
    picture("optical_1.PNG", 0x303030);
    DigSelect dig;
    // Inputs 0 to 2 have a picture each. 3 and -1 have none and keep the one shown last, 0x303030;
    // the closing 0 shows that the pop-up still changes after them.
    const std::pair<int, QRgb> steps[] = {{1, 0x202020}, {2, 0x303030}, {3, 0x303030}, {-1, 0x303030},
                                          {0, 0x101010}};
    for (const auto& [index, colour] : steps) {
        SCOPED_TRACE(index);
        dig.setOutputPicture(index);
        EXPECT_EQ(middle(&dig), colour);
    }
}

TEST_F(SystemScreensTest, BtFormPictureAndTitle)
{
    picture("BT-c.png", 0x0000c0);
    picture("BT-e.png", 0x404040);
    BTFORM bt;
    bt.setConnectedPicture(1);
    EXPECT_EQ(middle(&bt), 0x0000c0u);
    bt.setConnectedPicture(0);
    EXPECT_EQ(middle(&bt), 0x404040u);
    bt.titleLabel->setText(QStringLiteral("Phone"));
    bt.show();
    bt.hide();
    // Hiding empties the title, so a name set for one showing does not turn up in the next.
    EXPECT_TRUE(bt.titleLabel->text().isEmpty());
}

TEST_F(SystemScreensTest, ImageFormWrapsItsListAndIgnoresAnEmptyOne)
{
    IMAGEFORM image;
    // With an empty list there is nothing to wrap to: the index stays at 4 and no picture is set.
    image.imageIndex = 4;
    image.showNextImage();
    EXPECT_EQ(image.imageIndex, 4);
    EXPECT_TRUE(image.pictureLabel->pixmap(Qt::ReturnByValue).isNull());

    QImage red(10, 30, QImage::Format_RGB32);
    red.fill(0xff0000);
    QImage blue(50, 20, QImage::Format_RGB32);
    blue.fill(0x0000ff);
    const QString redPath = QString::fromStdString(board_.file("red.png"));
    const QString bluePath = QString::fromStdString(board_.file("blue.png"));
    ASSERT_TRUE(red.save(redPath));
    ASSERT_TRUE(blue.save(bluePath));
    // The first path carries a line end, as a line read from a text file would, and must still
    // load.
    image.imagePaths = QStringList {redPath + QStringLiteral("\n"), bluePath};
    struct Step {
        int index, wrapped;
        QRgb colour;
    };
    // The index is the picture to show, and it is wrapped before use. With two pictures, 2 is past
    // the end and becomes 0, -1 becomes the last one, 1, and a valid 1 stays.
    for (const Step& s : {Step{2, 0, 0xff0000}, Step{-1, 1, 0x0000ff}, Step{1, 1, 0x0000ff}}) {
        SCOPED_TRACE(s.index);
        image.imageIndex = s.index;
        image.showNextImage();
        EXPECT_EQ(image.imageIndex, s.wrapped);
        const QImage shown = image.pictureLabel->pixmap(Qt::ReturnByValue).toImage();
        // Both sources, 10 x 30 and 50 x 20, fill the same square: they are stretched without
        // keeping their proportions.
        EXPECT_EQ(shown.size(), QSize(240, 240));
        EXPECT_EQ(shown.pixel(120, 120) & 0xffffff, s.colour);
    }
}

TEST_F(SystemScreensTest, HelpPagesAndNoPictureForAnotherPage)
{
    const QRgb colours[] = {0x010101, 0x020202, 0x030303, 0x040404, 0x050505};
    // Pages count from 0 but the files from 1, so page 4 is help5.png.
    for (int page = 0; page < 5; ++page)
        picture(QStringLiteral("help%1.png").arg(page + 1).toUtf8().constData(), colours[page]);
    HELPFORM help;
    // Runs downwards because a new form already shows help1.png: starting with page 0 would pass
    // even if the call did nothing.
    for (int page = 4; page >= 0; --page) {
        help.showHelpPage(page);
        EXPECT_EQ(middle(&help), colours[page]) << page;
    }
    help.showHelpPage(5);
    // A page without a picture clears the background instead of keeping the last page, so the
    // plain window colour shows through.
    EXPECT_TRUE(screenBackground(&help).isEmpty());
    EXPECT_EQ(middle(&help), QPalette().color(QPalette::Window).rgb() & 0xffffff);
}

TEST_F(SystemScreensTest, HelpHidesItselfAfterEachShowing)
{
    HELPFORM help;
    help.show();
    EXPECT_TRUE(help.hideTimer->isActive());
    EXPECT_EQ(help.hideTimer->interval(), 3000);
    // 30 s is only the limit for a slow machine; the expected time is the 3000 ms checked above.
    ASSERT_TRUE(processEventsUntil([&] { return !help.isVisible(); }, 30000));
    // Shown again, it counts its three seconds anew and hides again.
    help.show();
    EXPECT_TRUE(help.hideTimer->isActive());
    EXPECT_GT(help.hideTimer->remainingTime(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return !help.isVisible(); }, 30000));
}

// Calls timetohide() directly in place of the timer, so the count is exact and the test needs no
// waiting.
TEST_F(SystemScreensTest, NoticeHidesAtItsFiftiethTickAndCountsAnewWhenShownAgain)
{
    RestartupnpServer notice;
    int hides = 0;
    QObject::connect(&notice, &RestartupnpServer::RestartupnpServerhide, [&] { ++hides; });
    notice.timetohide();  // hidden: no count
    EXPECT_EQ(notice.tickCount, 0);
    // Shown through the window stack, not with show(), because the test also checks that the
    // notice leaves the stack when it hides itself.
    WindowStack::instance()->showWindow(&notice);
    EXPECT_EQ(notice.shown, 1);
    for (int i = 0; i < 49; ++i)
        notice.timetohide();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.tickCount, 49);
    // Hidden one tick before its end. If the 49 ticks were kept, the first tick after the next
    // showing would be the fiftieth and hide it at once; the second run of 49 rules that out.
    WindowStack::instance()->hideWindow(&notice);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(notice.tickCount, 0);
    WindowStack::instance()->showWindow(&notice);
    for (int i = 0; i < 49; ++i)
        notice.timetohide();
    EXPECT_TRUE(notice.isVisible());
    notice.timetohide();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(WindowStack::instance()->top(), nullptr);
    // The signal comes for both ways of hiding, from outside and by the count.
    EXPECT_EQ(hides, 2);
}

TEST_F(SystemScreensTest, NoticeFollowsTheSharedSecondTimer)
{
    RestartupnpServer notice;
    WindowStack::instance()->showWindow(&notice);
    QTimer* timer = sharedSecondTimer();
    // start(1) overwrites the interval, so it is saved first. At 1 ms a tick the fifty ticks pass
    // quickly.
    const int interval = timer->interval();
    timer->start(1);
    const bool hidden = processEventsUntil([&] { return !notice.isVisible(); }, 30000);
    // The timer is shared with the other tests of the process, so it is stopped and given its
    // interval back before the result is checked.
    timer->stop();
    timer->setInterval(interval);
    EXPECT_TRUE(hidden);
}

} // namespace
