/*
 * Runs the network menu, the screen for choosing between wired and wireless, and the restart
 * question. The two screens share one set of labels, created by setupUi, and each show sets their
 * texts again for the current language. Choosing a preference only changes the global flags and
 * the marks on screen; it neither saves the settings nor touches the network. The restart alone
 * starts a script, once its question has been confirmed.
 */
#include "NetworkForms.h"

#include "BackgroundCommand.h"
#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "Form.h"
#include "ScreenLook.h"
#include "Ticker.h"
#include "Translate.h"

#include <QDebug>
#include <QLabel>

namespace {

const QString kSelectedMark = QStringLiteral("/root/image/selected.png");

void setUpScreen(QWidget* screen, const char* name)
{
    screen->setObjectName(QLatin1String(name));
    screen->setGeometry(0, 0, 800, 480);
    screen->setWindowFlags(Qt::FramelessWindowHint);
    setWhiteScreen(screen, QStringLiteral("/root/image/black.png"));
}

// Rows, title and subtitle of both screens by language; the preference row
// has no Japanese or Korean text and keeps the one it has.
void setMenuTexts(NetworkSetFormUi& ui, bool withPreferenceRow)
{
    setTextByLanguage(ui.label, "有线网络", "Wired network", "有線ネットワーク", "유선 네트워크");
    setTextByLanguage(ui.label_2, "无线网络", "Wireless Network", "無線ネットワーク",
                      "무선 네트워크");
    setTextByLanguage(ui.label_3, "网络设置", "Network Settings", "ネットワーク設定",
                      "네트워크 설정");
    setTextByLanguage(ui.label_4, "选择一个选项进行设置", "Select one to set up",
                      "設定するオプションを選択", "설정을 위해 옵션을 선택하세요.");
    if (withPreferenceRow)
        setTextByLanguage(ui.label_8, "网络优先", "Network prefer", nullptr, nullptr);
}

} // namespace

// Fills in the label pointers, so it must run before anything else uses the struct. The labels are
// made with screen as parent, and a second call would add a second set on top of the first.
void NetworkSetFormUi::setupUi(QWidget* screen)
{
    label = makeLabel(screen, 103, 173, 500, 60);
    label_2 = makeLabel(screen, 103, 239, 500, 60);
    label_3 = makeLabel(screen, 110, 31, 660, 42, QStringLiteral("网络设置"));
    label_4 = makeLabel(screen, 24, 100, 520, 42, QStringLiteral("选择一个选项进行设置"));
    label_5 = makeLabel(screen, 29, 26, 52, 52);
    label_6 = makeLabel(screen, 640, 180, 32, 32);
    label_7 = makeLabel(screen, 640, 250, 32, 32);
    label_8 = makeLabel(screen, 103, 304, 500, 60);
    label_9 = makeLabel(screen, 640, 320, 32, 32);
    label_10 = makeLabel(screen, 570, 90, 211, 60);
    for (QLabel* l : {label, label_2, label_8, label_3})
        l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    for (QLabel* l : {label, label_2, label_3, label_4, label_8})
        l->setFont(panelFont(40));
    showPicture(label_5, QStringLiteral("/root/image/settings.png"));
}

NetworkSettingForm::NetworkSettingForm(QWidget* parent) : BasicWidget(parent)
{
    setUpScreen(this, "NetworkSettingForm");
    ui.setupUi(this);
    ui.label->setText(QStringLiteral("有线网络"));
    ui.label_2->setText(QStringLiteral("无线网络"));
    ui.label_8->setText(QStringLiteral("网络优先"));
    ui.label_10->setText(translateText(QStringLiteral("重启网络"), QStringLiteral("Reset Network")));
    ui.label_10->setFont(panelFont(30));
    ticker = new Ticker(this);
    ticker->hide();
    for (QLabel* arrow : {ui.label_6, ui.label_7, ui.label_9})
        showPicture(arrow, QStringLiteral("/root/image/arrow.png"));
    selectedRow = 0;
    // A step of 0 moves nothing but draws the highlight for the first row.
    moveSelection(0);
}

void NetworkSettingForm::moveSelection(int delta)
{
    selectedRow += delta;
    // Wraps to the opposite end: 3 + 1 = 4 becomes 0, and 0 - 1 = -1 becomes 3. This is no modulo,
    // so a larger step past the end also lands on the first row.
    if (selectedRow > 3)
        selectedRow = 0;
    if (selectedRow < 0)
        selectedRow = 3;
    // Row order on the screen, not label number order: row 2 is label_8 and row 3 is label_10. The
    // array must have as many entries as the loop and the wrap limits assume.
    QLabel* const rows[] = {ui.label, ui.label_2, ui.label_8, ui.label_10};
    for (int i = 0; i < 4; ++i)
        setRowSelected(rows[i], i == selectedRow);
}

// Sets the texts first and fits them afterwards, as the widths depend on the language. selectedRow
// is not changed, so the menu comes back on the row it was left on.
void NetworkSettingForm::showEvent(QShowEvent* event)
{
    setMenuTexts(ui, true);
    ui.label_10->setText(translateText(QStringLiteral("重启网络"), QStringLiteral("Reset Network")));
    // Goes back to size 30 before the fitting, so that each show starts from the same size and not
    // from what the last one left.
    ui.label_10->setFont(panelFont(30));
    shrinkFontToFit(ui.label_10, 14);
    fitWithTicker(ui.label_4, ticker);
    BasicWidget::showEvent(event);
}

NetworkPreferForm::NetworkPreferForm(QWidget* parent) : BasicWidget(parent)
{
    setUpScreen(this, "NetworkPreferForm");
    ui.setupUi(this);
    ui.label->setText(QStringLiteral("有线网络"));
    ui.label_2->setText(QStringLiteral("无线网络"));
    ui.label_8->clear();
    ticker = new Ticker(this);
    ticker->hide();
    // Empties the menu-only labels. The first two serve as marks on this screen and are filled by
    // showMarks.
    for (QLabel* l : {ui.label_6, ui.label_7, ui.label_9, ui.label_10})
        l->clear();
    selectedRow = 0;
    moveSelection(0);
}

void NetworkPreferForm::moveSelection(int delta)
{
    selectedRow += delta;
    // Stops at the ends, unlike the menu: a step up from row 0 stays on 0 and a step down from row
    // 1 stays on 1.
    if (selectedRow < 0)
        selectedRow = 0;
    if (selectedRow > 1)
        selectedRow = 1;
    setRowSelected(ui.label, selectedRow == 0);
    setRowSelected(ui.label_2, selectedRow == 1);
    setRowSelected(ui.label_8, false);
}

void NetworkPreferForm::showMarks()
{
    // Both marks are drawn from preferWired alone, so one row gets the picture and the other an
    // empty path, whichever network is preferred.
    showPicture(ui.label_6, preferWired ? kSelectedMark : QString());
    showPicture(ui.label_7, preferWired ? QString() : kSelectedMark);
}

void NetworkPreferForm::showEvent(QShowEvent* event)
{
    setMenuTexts(ui, false);
    // Replaces the subtitle that setMenuTexts has just set, so it must come after that call and
    // before the subtitle is fitted.
    if (settingLanguage == 0)
        ui.label_4->setText(QStringLiteral("优先选择"));
    fitWithTicker(ui.label_4, ticker);
    moveSelection(0);
    // Drawn again on each show, as the flags are global and may have changed while the screen was
    // hidden.
    showMarks();
    BasicWidget::showEvent(event);
}

void NetworkPreferForm::applyPreference()
{
    qDebug("NetworkPreferForm change %d", preferWired);
    // Row 0 prefers wired and row 1 wireless. Both flags are written together to keep them
    // opposite; choosing the network already preferred changes nothing.
    if (selectedRow == 0) {
        if (!preferWired) {
            preferWired = 1;
            preferWireless = 0;
        }
        // The board's script takes the interfaces and, for a static
        // address, the address and netmask from the settings file; nothing
        // is run here.
        QByteArray line("/root/setNetwork.sh  eth0 wlan0 ");
        // The address and netmask join the logged line only when DHCP is off.
        if (settingDhcp != 1)
            line += settingIp.toUtf8() + ' ' + settingNetmask.toUtf8();
        qDebug("%s", line.constData());
    } else if (!preferWireless) {
        preferWireless = 1;
        preferWired = 0;
    }
    showMarks();
}

confirmNetworkForm::confirmNetworkForm(QWidget* parent) : confirmForm(parent)
{
    // Replaces the name confirmForm that the base constructor has already set.
    setObjectName(QStringLiteral("confirmNetworkForm"));
}

void confirmNetworkForm::setPromptText()
{
    label->setText(
        translateText(QStringLiteral("您是否重启网络？"), QStringLiteral("Are you sure to reset network?")));
}

QString confirmNetworkForm::promptText() const
{
    // Reads the label itself, so before the first show it returns the placeholder from the
    // QuestionForm constructor and not the question.
    return label->text();
}

void confirmNetworkForm::onConfirmed()
{
    qDebug("restart network");
    runInBackground(boardPath(QStringLiteral("/root/setNetwork.sh")), {QStringLiteral("1")});
}
