// sanitizer: no-thread the restart script runs from Qt's thread pool as a QProcess child
// The network menu and the preference screen (row movement as tables, the
// marks and the texts by language), the DHCP choice, and the restart
// question running the recording stand-in of the network script.
#include "BackgroundCommand.h"
#include "BoardRootTest.h"
#include "FrontPanelTestUtil.h"
#include "LogCapture.h"
#include "NetworkForms.h"
#include "AddressForms.h"
#include "RecordingCommandRunner.h"
#include "ScreenLook.h"
#include "Ticker.h"
#include "Translate.h"

#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Puts the network forms into a chosen state by setting selectedRow or the global settings, calls
// a method, and reads back style sheets, texts, pixmaps or logged lines. The forms take language,
// addresses and the DHCP choice from globals, so a test sets these before show() or the action
// under test. Row colours are compared as whole style sheet strings, so these two constants must
// match the forms' text to the character. The restart runs in the background and has to be waited
// for before its results are read.
const QString kGrey = QStringLiteral("QLabel{background:rgb(154,154,154)};");
const QString kBlack = QStringLiteral("QLabel{background:rgb(0,0,0)};");

struct MoveCase {
    int start;
    int delta;
    int expected;
};

class NetworkFormsTest : public BoardRootTest {
protected:
    // A small picture where the screens expect one.
    void addPicture(const char* relative)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(boardFile(relative), "PNG"));
    }
};

TEST_F(NetworkFormsTest, MenuRowsWrapAndOneRowIsGrey)
{
    NetworkSettingForm menu;
    // Four rows that wrap: 3 plus 1 gives 0, and 0 minus 1 gives 3. A delta of 0 keeps the row and
    // must still leave it grey.
    const MoveCase cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 1, 0}, {0, -1, 3}, {3, -1, 2}, {1, 0, 1}};
    // Indexed by row number; the label names are not consecutive, so the order here matters.
    QLabel* const rows[] = {menu.ui.label, menu.ui.label_2, menu.ui.label_8, menu.ui.label_10};
    for (const MoveCase& c : cases) {
        menu.selectedRow = c.start;
        menu.moveSelection(c.delta);
        EXPECT_EQ(menu.selectedRow, c.expected) << c.start << " " << c.delta;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rows[i]->styleSheet(), i == c.expected ? kGrey : kBlack) << i;
    }
}

TEST_F(NetworkFormsTest, PreferenceAndDhcpRowsAreClamped)
{
    NetworkPreferForm prefer;
    DHCPSelectForm dhcp;
    // Two rows that stop at the ends: 1 plus 1 stays 1 and 0 minus 1 stays 0. Both forms must
    // follow the same table.
    const MoveCase cases[] = {{0, -1, 0}, {0, 1, 1}, {1, 1, 1}, {1, -1, 0}, {1, 0, 1}};
    for (const MoveCase& c : cases) {
        prefer.selectedRow = c.start;
        prefer.moveSelection(c.delta);
        EXPECT_EQ(prefer.selectedRow, c.expected) << c.start << " " << c.delta;
        EXPECT_EQ(prefer.ui.label->styleSheet(), c.expected == 0 ? kGrey : kBlack);
        EXPECT_EQ(prefer.ui.label_2->styleSheet(), c.expected == 1 ? kGrey : kBlack);
        dhcp.selectedRow = c.start;
        dhcp.moveSelection(c.delta);
        EXPECT_EQ(dhcp.selectedRow, c.expected) << c.start << " " << c.delta;
        EXPECT_EQ(dhcp.label->styleSheet(), c.expected == 0 ? kGrey : kBlack);
        EXPECT_EQ(dhcp.label_2->styleSheet(), c.expected == 1 ? kGrey : kBlack);
    }
}

TEST_F(NetworkFormsTest, MenuKeepsItsRowAndTextsFollowTheLanguage)
{
    // One form serves all three languages: a row without a text keeps what the previous show()
    // set, so the order English, Japanese, unknown decides the expected texts.
    NetworkSettingForm menu;
    menu.moveSelection(1);
    settingLanguage = 1;
    menu.show();
    EXPECT_EQ(menu.selectedRow, 1); // not reset on show
    EXPECT_EQ(menu.ui.label->text(), QStringLiteral("Wired network"));
    EXPECT_EQ(menu.ui.label_8->text(), QStringLiteral("Network prefer"));
    EXPECT_EQ(menu.ui.label_10->text(), QStringLiteral("Reset Network"));
    menu.hide();
    // Japanese has no text for the preference row: it keeps the English one.
    settingLanguage = 2;
    menu.show();
    EXPECT_EQ(menu.ui.label->text(), QString::fromUtf8("有線ネットワーク"));
    EXPECT_EQ(menu.ui.label_8->text(), QStringLiteral("Network prefer"));
    menu.hide();
    // A language outside the four keeps every text.
    settingLanguage = 7;
    menu.show();
    EXPECT_EQ(menu.ui.label->text(), QString::fromUtf8("有線ネットワーク"));
}

TEST_F(NetworkFormsTest, WideSubtitleGoesToTheTicker)
{
    NetworkSettingForm menu;
    settingLanguage = 3; // the longest subtitle
    menu.show();
    // Whether the text fits depends on the fonts at hand, so either outcome is accepted, as long
    // as exactly one of ticker and label is visible.
    const bool wide = textTooWide(menu.ui.label_4);
    EXPECT_EQ(menu.ticker->isVisible(), wide);
    EXPECT_EQ(menu.ui.label_4->isVisible(), !wide);
    if (wide) {
        EXPECT_TRUE(menu.ticker->isRunning());
        EXPECT_EQ(menu.ticker->text(), menu.ui.label_4->text());
        EXPECT_EQ(menu.ticker->geometry(), menu.ui.label_4->geometry());
    }
    menu.hide();
    // The English subtitle fits, so the label has to come back and the ticker must go.
    settingLanguage = 1;
    menu.show();
    EXPECT_FALSE(menu.ticker->isVisible());
    EXPECT_TRUE(menu.ui.label_4->isVisible());
}

TEST_F(NetworkFormsTest, PreferenceMarksAndDiagnosticLine)
{
    // Without the picture a set mark would also have a null pixmap and look the same as an unset
    // one.
    addPicture("root/image/selected.png");
    NetworkPreferForm prefer;
    settingIp = QStringLiteral("192.168.1.10");
    settingNetmask = QStringLiteral("255.255.255.0");
    prefer.show();
    EXPECT_FALSE(prefer.ui.label_6->pixmap(Qt::ReturnByValue).isNull()); // wired preferred
    EXPECT_TRUE(prefer.ui.label_7->pixmap(Qt::ReturnByValue).isNull());

    struct Case {
        int row;
        uint8_t dhcp;
        uint8_t wired;
        const char* line; // the script line logged, null for none
    };
    // With DHCP off the line ends in address and netmask; with DHCP on it stops after "wlan0 ",
    // and since contains() compares whole lines the trailing space counts. Choosing wireless logs
    // no script line, also when repeated.
    const Case cases[] = {
        {0, 0, 1, "/root/setNetwork.sh  eth0 wlan0 192.168.1.10 255.255.255.0"},
        {0, 1, 1, "/root/setNetwork.sh  eth0 wlan0 "},
        {1, 0, 0, nullptr},
        {1, 0, 0, nullptr}, // already wireless
        {0, 1, 1, "/root/setNetwork.sh  eth0 wlan0 "},
    };
    for (const Case& c : cases) {
        settingDhcp = c.dhcp;
        prefer.selectedRow = c.row;
        // Created anew for each case so that the lines checked belong to this change alone.
        LogCapture logs;
        prefer.applyPreference();
        const QStringList lines = LogCapture::captured();
        EXPECT_EQ(preferWired, c.wired) << c.row;
        EXPECT_EQ(preferWireless, c.wired ? 0 : 1) << c.row;
        EXPECT_EQ(prefer.ui.label_6->pixmap(Qt::ReturnByValue).isNull(), !c.wired);
        EXPECT_EQ(prefer.ui.label_7->pixmap(Qt::ReturnByValue).isNull(), c.wired != 0);
        EXPECT_TRUE(lines.value(0).startsWith(QStringLiteral("NetworkPreferForm change ")))
            << lines.join(QLatin1Char('|')).toStdString();
        if (c.line != nullptr)
            EXPECT_TRUE(lines.contains(QString::fromUtf8(c.line)))
                << lines.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(NetworkFormsTest, RestartQuestionTextThroughTheLabelTable)
{
    confirmNetworkForm question;
    settingLanguage = 0;
    question.setPromptText(); // no table: the English text
    EXPECT_EQ(question.promptText().toStdString(), "Are you sure to reset network?");
    // One row holds the four languages separated by tabs in the order of settingLanguage: 0
    // Chinese, 1 English, 2 Japanese, 3 Korean.
    dir_.write("root/labeltext",
               "您是否重启网络？\tAre you sure to reset network?\tネットワークを再起動しますか？\t"
               "네트워크를 다시 시작하시겠습니까?\n");
    // The columns are global lists. They are emptied so that the one loaded row is the only one,
    // and emptied again at the end so it does not leak into later tests.
    for (QStringList* column : {&chineseLabels, &englishLabels, &japaneseLabels, &koreanLabels})
        column->clear();
    ASSERT_EQ(loadLabelTable(), 1);
    const char* const expected[] = {"您是否重启网络？", "Are you sure to reset network?",
                                    "ネットワークを再起動しますか？",
                                    "네트워크를 다시 시작하시겠습니까?"};
    for (int language = 0; language < 4; ++language) {
        settingLanguage = language;
        question.setPromptText();
        EXPECT_EQ(question.promptText().toStdString(), expected[language]) << language;
    }
    for (QStringList* column : {&chineseLabels, &englishLabels, &japaneseLabels, &koreanLabels})
        column->clear();
}

TEST_F(NetworkFormsTest, RestartRunsTheScriptWithOnlyItsArgument)
{
    // Never handed to the form, yet it receives the call: it has to be alive before onConfirmed()
    // to catch the command.
    RecordingCommandRunner runner;
    confirmNetworkForm question;
    // The address is set to show that it is not passed on: the script gets just "1".
    settingIp = QStringLiteral("10.0.0.7");
    question.onConfirmed(); // returns before the script ends
    ASSERT_TRUE(waitForBackgroundCommands(30000));
    const QList<RecordingCommandRunner::Call> calls = runner.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].program, boardFile("root/setNetwork.sh"));
    EXPECT_EQ(calls[0].arguments, QStringList{QStringLiteral("1")});
}

// The real runner starts the recording stand-in of the board's script,
// which finds the address and the Wi-Fi network in the files.
TEST_F(NetworkFormsTest, RestartRunsTheStandInScript)
{
    const QString script = boardFile("root/setNetwork.sh");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SONVERA_BUILD_DIR "/bin/setNetwork.sh"), script));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
    settingIp = QStringLiteral("192.168.1.10");
    settingNetmask = QStringLiteral("255.255.255.0");
    settingGateway = QStringLiteral("192.168.1.1");
    // The script is a separate process and sees files, not these globals, so both must be saved
    // before the restart.
    ASSERT_EQ(saveSettings(), 0);
    ASSERT_EQ(writeWifiConfig(QStringLiteral("HomeNet"), QStringLiteral("s3cret-pw")), 0);

    confirmNetworkForm question;
    question.onConfirmed();
    const std::string record = dir_.file("var/netscripts/setNetwork.record");
    // The file can appear before it is complete, so the loop waits for the closing "end" line
    // rather than for the file alone.
    ASSERT_TRUE(processEventsUntil(
        [&] { return ScratchDir::exists(record) && ScratchDir::read(record).find("end\n") != std::string::npos; },
        30000));
    ASSERT_TRUE(waitForBackgroundCommands(30000));
    // The password shows up only as its length, nine characters.
    EXPECT_EQ(ScratchDir::read(record),
              "args: [1]\n"
              "dhcp: 0\n"
              "ip: 192.168.1.10\n"
              "netmask: 255.255.255.0\n"
              "gateway: 192.168.1.1\n"
              "prefer: 0\n"
              "ssid: HomeNet\n"
              "password: 9 characters\n"
              "end\n");
}

} // namespace
