/*
 * Shows full-screen questions with a two-way choice, and a notice that goes away by itself. The
 * question's text is picked by settingLanguage on each show, either from a table given to the base
 * class or by a virtual setPromptText, so a language change takes effect at the next showing. The
 * choice lives in okChosen and is mirrored by the background picture; nothing here acts on the
 * answer.
 */
#include "ConfirmDialogs.h"

#include "DeviceSettings.h"
#include "ScreenLook.h"

#include <QLabel>
#include <QTimer>

namespace {
const char* const kOkPicture = "/root/image/updateok.png";
const char* const kCancelPicture = "/root/image/updatecancle.png";

// Each table is indexed by settingLanguage, so the order must stay Chinese, English, Japanese,
// Korean.
const char* const kFormatQuestion[4] = {"是否格式化磁盘", "Are you sure to format the disk?",
                                        "ディスクをフォーマットしますか？",
                                        "디스크를 포맷하시겠습니까?"};
const char* const kFactoryResetQuestion[4] = {"是否恢复出厂设置", "restore factory setting",
                                              "工場出荷時の設定に戻しますか？",
                                              "공장 초기화하시겠습니까?"};
const char* const kClearDbQuestion[4] = {"是否清除数据库", "clear database",
                                         "データベースを消去しますか？",
                                         "데이터베이스를 지우시겠습니까?"};
const char* const kNewDiskQuestion[4] = {"发现新盘插入，是否刷新", "new disk inserted,update",
                                         "新しいディスクが挿入されました。更新しますか？",
                                         "새 디스크가 삽입되었습니다. 새로 고치시겠습니까?"};
} // namespace

// Only the pointer to texts is kept, so the table must outlive the form. The label starts with a
// placeholder that the first show replaces.
QuestionForm::QuestionForm(const char* name, const char* const* texts, QWidget* parent)
    : BasicWidget(parent), texts_(texts)
{
    setObjectName(QLatin1String(name));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    label = new QLabel(QString::fromUtf8("设 备 忙"), this);
    label->setGeometry(155, 93, 490, 171);
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    label->setFont(screenFont(QStringLiteral("mysh"), 40));
    label->setWordWrap(true);
    setWhiteText(label);
    // Matches the initial okChosen = true; the two must change together.
    picture_ = QLatin1String(kOkPicture);
    setScreenBackground(this, picture_);
}

void QuestionForm::toggleConfirm()
{
    // Flag and picture move together here. Code that writes okChosen directly leaves the old
    // picture on screen.
    okChosen = !okChosen;
    picture_ = QLatin1String(okChosen ? kOkPicture : kCancelPicture);
    setScreenBackground(this, picture_);
}

void QuestionForm::setQuestionTexts(const char* const texts[4])
{
    // Guards the four-entry array, since the settings file can put any integer into
    // settingLanguage.
    if (settingLanguage >= 0 && settingLanguage <= 3)
        label->setText(QString::fromUtf8(texts[settingLanguage]));
}

void QuestionForm::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    if (texts_ != nullptr)
        setQuestionTexts(texts_);
}

// The null table makes the base showEvent leave the text alone; setPromptText supplies it instead.
confirmForm::confirmForm(QWidget* parent) : QuestionForm("confirmForm", nullptr, parent) {}

void confirmForm::setPromptText()
{
    setQuestionTexts(kFormatQuestion);
}

void confirmForm::toggleConfirm()
{
    // The qualified name is needed, as a plain call would find this same method and recurse
    // without end.
    QuestionForm::toggleConfirm();
}

void confirmForm::showEvent(QShowEvent* event)
{
    QuestionForm::showEvent(event);
    // Virtual call: a derived form such as confirmNetworkForm puts in its own question here.
    setPromptText();
}

FancySettingForm::FancySettingForm(QWidget* parent)
    : QuestionForm("FancySettingForm", kFactoryResetQuestion, parent)
{
}

ClDbForm::ClDbForm(QWidget* parent) : QuestionForm("ClDbForm", kClearDbQuestion, parent) {}

DiskUpdateForm::DiskUpdateForm(QWidget* parent)
    : QuestionForm("DiskUpdateForm", kNewDiskQuestion, parent)
{
}

BusyForm::BusyForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("BusyForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    setScreenBackground(this, QStringLiteral("/root/image/busy.png"));
    hideTimer = new QTimer(this);
    // The timer repeats by default; it fires once per showing because its hide leads to hideEvent,
    // which stops it.
    hideTimer->setInterval(3000);
    // Plain hide, not through the window stack.
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);
    label = new QLabel(QString::fromUtf8("设 备 忙"), this);
    label->setGeometry(254, 241, 300, 30);
    label->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
    label->setFont(screenFont(QStringLiteral("mysh"), 20));
    setWhiteText(label);
}

void BusyForm::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    static const char* const kBusy[4] = {"设备忙", "Busy", "準備中", "사용 중"};
    if (settingLanguage >= 0 && settingLanguage <= 3)
        label->setText(QString::fromUtf8(kBusy[settingLanguage]));
    // Restarts the full 3 seconds if the timer is already running.
    hideTimer->start();
}

void BusyForm::hideEvent(QHideEvent* event)
{
    // Also covers a form hidden early by other code, so no timeout is left pending.
    hideTimer->stop();
    BasicWidget::hideEvent(event);
}
