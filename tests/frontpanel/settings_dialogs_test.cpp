// sanitizer: no-thread the busy notice's timer and the key-server link run on the Qt event loop
// The questions keep their choice across showings and ask in four
// languages; the busy notice hides itself; the brightness pop-up sends the
// exact key-server bytes; the digital-input pictures; the firmware prompt.
#include "BacklightPopups.h"
#include "ConfirmDialogs.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "KeyServerMessages.h"
#include "ProgramState.h"
#include "SettingsBoard.h"
#include "SocketThread.h"
#include "Ticker.h"
#include "updateWin.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// One question dialog seen through what the dispatcher uses.
struct Question {
    const char* name;
    std::function<QWidget*()> make;
    std::function<void(QWidget*)> toggle;
    std::function<bool(QWidget*)> okChosen;
    std::function<QString(QWidget*)> picture;
    std::function<QLabel*(QWidget*)> label;
    const char* texts[4];
};

void PrintTo(const Question& q, std::ostream* os) { *os << q.name; }

template <typename Dialog>
Question question(const char* name, const char* zh, const char* en, const char* ja, const char* ko)
{
    return Question{name,
                    [] { return new Dialog; },
                    [](QWidget* w) { static_cast<Dialog*>(w)->toggleConfirm(); },
                    [](QWidget* w) { return static_cast<Dialog*>(w)->okChosen; },
                    [](QWidget* w) { return static_cast<Dialog*>(w)->picturePath(); },
                    [](QWidget* w) { return static_cast<Dialog*>(w)->label; },
                    {zh, en, ja, ko}};
}

class QuestionTest : public ::testing::TestWithParam<Question> {
protected:
    SettingsBoard board;
};

const QString kOk = QStringLiteral("/root/image/updateok.png");
const QString kCancel = QStringLiteral("/root/image/updatecancle.png");

TEST_P(QuestionTest, ChoiceIsKeptAcrossShowings)
{
    const Question& q = GetParam();
    std::unique_ptr<QWidget> dialog(q.make());
    EXPECT_EQ(dialog->size(), QSize(800, 480));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    dialog->show();
    EXPECT_TRUE(q.okChosen(dialog.get()));
    EXPECT_EQ(q.picture(dialog.get()), kOk);
    q.toggle(dialog.get());
    EXPECT_FALSE(q.okChosen(dialog.get()));
    EXPECT_EQ(q.picture(dialog.get()), kCancel);
    q.toggle(dialog.get());
    EXPECT_TRUE(q.okChosen(dialog.get()));
    q.toggle(dialog.get());
    dialog->hide();
    dialog->show();
    EXPECT_FALSE(q.okChosen(dialog.get()));
    EXPECT_EQ(q.picture(dialog.get()), kCancel);
}

TEST_P(QuestionTest, AsksInTheLanguageOfEachShowing)
{
    const Question& q = GetParam();
    std::unique_ptr<QWidget> dialog(q.make());
    for (int language = 0; language < 4; ++language) {
        settingLanguage = language;
        dialog->show();
        EXPECT_EQ(q.label(dialog.get())->text(), QString::fromUtf8(q.texts[language])) << language;
        EXPECT_FALSE(q.label(dialog.get())->text().isEmpty());
        dialog->hide();
    }
    // Another language keeps the last question.
    settingLanguage = 7;
    dialog->show();
    EXPECT_EQ(q.label(dialog.get())->text(), QString::fromUtf8(q.texts[3]));
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, QuestionTest,
    ::testing::Values(
        question<confirmForm>("Format", "是否格式化磁盘", "Are you sure to format the disk?",
                              "ディスクをフォーマットしますか？", "디스크를 포맷하시겠습니까?"),
        question<FancySettingForm>("FactoryReset", "是否恢复出厂设置", "restore factory setting",
                                   "工場出荷時の設定に戻しますか？", "공장 초기화하시겠습니까?"),
        question<ClDbForm>("ClearDatabase", "是否清除数据库", "clear database",
                           "データベースを消去しますか？", "데이터베이스를 지우시겠습니까?"),
        question<DiskUpdateForm>("NewDisk", "发现新盘插入，是否刷新", "new disk inserted,update",
                                 "新しいディスクが挿入されました。更新しますか？",
                                 "새 디스크가 삽입되었습니다. 새로 고치시겠습니까?")),
    [](const auto& p) { return std::string(p.param.name); });

// A subclass supplies its own question through setPromptText.
class RestartQuestion : public confirmForm {
public:
    void setPromptText() override
    {
        static const char* const texts[4] = {"重启", "Restart?", "再起動", "재시작"};
        setQuestionTexts(texts);
    }
};

TEST(ConfirmFormBase, SubclassQuestionOnEveryShow)
{
    SettingsBoard board;
    RestartQuestion dialog;
    settingLanguage = 1;
    dialog.show();
    EXPECT_EQ(dialog.label->text(), QStringLiteral("Restart?"));
    static_cast<confirmForm&>(dialog).toggleConfirm();
    EXPECT_FALSE(dialog.okChosen);
}

// --- busy notice ----------------------------------------------------------------

TEST(BusyNotice, HidesItselfOncePerShowing)
{
    SettingsBoard board;
    BusyForm busy;
    for (int language : {1, 3}) {
        settingLanguage = language;
        busy.show();
        EXPECT_TRUE(busy.hideTimer->isActive());
        EXPECT_EQ(busy.hideTimer->interval(), 3000);
        EXPECT_EQ(busy.label->text(), QString::fromUtf8(language == 1 ? "Busy" : "사용 중"));
        ASSERT_TRUE(processEventsUntil([&] { return !busy.isVisible(); }, 30000));
        EXPECT_FALSE(busy.hideTimer->isActive());
    }
    // Hidden early by a key: the timer stops with it.
    busy.show();
    busy.hide();
    EXPECT_FALSE(busy.hideTimer->isActive());
}

// --- brightness pop-up -----------------------------------------------------------

class BackLightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        link_ = std::make_unique<SOCKETThread>(nullptr, server_.serverPort(), 50);
        ASSERT_TRUE(processEventsUntil([&] { return server_.hasPendingConnections(); }, 30000));
        peer_.reset(server_.nextPendingConnection());
        ASSERT_TRUE(processEventsUntil([&] { return link_->isLinkConnected(); }, 30000));
        popup_.setSender([this](const QByteArray& m) { ASSERT_EQ(link_->senddata(m), 0); });
    }
    // The next message the key server receives.
    QByteArray received(int length = 21)
    {
        EXPECT_TRUE(processEventsUntil(
            [&] {
                buffer_ += peer_->readAll();
                return buffer_.size() >= length;
            },
            30000));
        const QByteArray out = buffer_.left(length);
        buffer_.remove(0, length);
        return out;
    }
    static QByteArray expected(uint8_t payload)
    {
        QByteArray m(21, '\0');
        m[0] = 21;
        m[6] = 30;
        m[20] = static_cast<char>(payload);
        return m;
    }

    SettingsBoard board;
    QTcpServer server_;
    std::unique_ptr<SOCKETThread> link_;
    std::unique_ptr<QTcpSocket> peer_;
    QByteArray buffer_;
    BackLight popup_;
};

TEST_F(BackLightTest, SendsTheLevelTimesThree)
{
    frontPanelLevel = 2;
    popup_.show();
    EXPECT_EQ(received(), expected(6));
    EXPECT_EQ(frontPanelLevel, 2);

    struct Step {
        int delta;
        int level;
        const char* picture;
    };
    const Step steps[] = {{1, 3, "/root/image/22.png"}, {1, 3, "/root/image/22.png"},
                          {-1, 2, "/root/image/21.png"}, {-1, 1, "/root/image/20.png"},
                          {-1, 1, "/root/image/20.png"}};
    for (const Step& step : steps) {
        popup_.changeLevel(step.delta);
        EXPECT_EQ(frontPanelLevel, step.level);
        EXPECT_EQ(popup_.picturePath(), QLatin1String(step.picture));
        EXPECT_EQ(received(), expected(static_cast<uint8_t>(step.level * 3))) << step.level;
    }
}

TEST_F(BackLightTest, LevelZeroLeftByTheBrightnessKey)
{
    frontPanelLevel = 0;
    popup_.show();
    EXPECT_EQ(received(), expected(0));
    popup_.changeLevel(-1);
    EXPECT_EQ(frontPanelLevel, 1);
    EXPECT_EQ(received(), expected(3));
    // The pop-up's bytes are the ones the brightness key sends.
    EXPECT_EQ(expected(3), frontPanelLevelMessage(3));
}

// --- digital input ------------------------------------------------------------

TEST(DigitalInputPopup, PicturesAndText)
{
    SettingsBoard board;
    DigInput popup;
    EXPECT_EQ(popup.size(), QSize(320, 240));
    EXPECT_EQ(popup.picturePath(), QStringLiteral("/root/image/18.png"));
    struct Case {
        bool firstSet;
        int input;
        const char* picture;
    };
    const Case cases[] = {{true, 0, "/root/image/coax_1-1.PNG"}, {false, 0, "/root/image/coax_1-2.PNG"},
                          {true, 1, "/root/image/coax_2-1.PNG"}, {false, 1, "/root/image/coax_2-2.PNG"},
                          {true, 2, "/root/image/optical_1-2.PNG"},
                          {false, 2, "/root/image/optical_1-1.PNG"}};
    for (const Case& c : cases) {
        popup.textLabel->setText(QStringLiteral("x"));
        popup.showInput(c.firstSet, c.input);
        EXPECT_EQ(popup.picturePath(), QLatin1String(c.picture));
        EXPECT_EQ(popup.textLabel->text().isEmpty(), !c.firstSet) << c.picture;
    }
    popup.textLabel->setText(QStringLiteral("x"));
    popup.showInput(false, 5);
    EXPECT_EQ(popup.picturePath(), QStringLiteral("/root/image/optical_1-1.PNG"));
    EXPECT_TRUE(popup.textLabel->text().isEmpty());
    popup.textLabel->setText(QStringLiteral("x"));
    popup.show();
    popup.hide();
    EXPECT_TRUE(popup.textLabel->text().isEmpty());
}

// --- firmware prompt ------------------------------------------------------------

TEST(FirmwarePrompt, TextsByLanguage)
{
    SettingsBoard board;
    updateWin prompt;
    const char* const prompts[4] = {"发现新固件:1.2", "Firmware: 1.2 detected", "更新ファイルを発見:1.2",
                                    "펌웨어 1.2 가 감지되었습니다"};
    const char* const confirms[4] = {"确定", "Update Now", "更新を開始します", "확실히 업데이트"};
    for (int language = 0; language < 4; ++language) {
        settingLanguage = language;
        prompt.show();
        prompt.setFirmwareName(QStringLiteral("1.2"));
        EXPECT_EQ(prompt.label->text(), QString::fromUtf8(prompts[language]));
        EXPECT_EQ(prompt.label_2->text(), QString::fromUtf8(confirms[language]));
        EXPECT_FALSE(prompt.label->isHidden());
        EXPECT_TRUE(prompt.ticker->isHidden());
        prompt.hide();
    }
    settingLanguage = 9;
    prompt.setFirmwareName(QStringLiteral("2.0"));
    EXPECT_EQ(prompt.label->text(), QString::fromUtf8(prompts[3]));
}

TEST(FirmwarePrompt, LongVersionScrollsInTheTicker)
{
    SettingsBoard board;
    settingLanguage = 1;
    updateWin prompt;
    prompt.show();
    prompt.setFirmwareName(QStringLiteral("Z1_2027-01-04_release-candidate-build-1234567"));
    EXPECT_TRUE(prompt.label->isHidden());
    EXPECT_FALSE(prompt.ticker->isHidden());
    EXPECT_TRUE(prompt.ticker->isRunning());
    EXPECT_EQ(prompt.ticker->geometry(), prompt.label->geometry());
    EXPECT_EQ(prompt.ticker->text(), prompt.label->text());
    prompt.setFirmwareName(QStringLiteral("1.3"));
    EXPECT_FALSE(prompt.label->isHidden());
    EXPECT_TRUE(prompt.ticker->isHidden());
    EXPECT_FALSE(prompt.ticker->isRunning());
}

} // namespace
