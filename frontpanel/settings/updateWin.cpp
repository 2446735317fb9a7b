#include "updateWin.h"

#include "DeviceSettings.h"
#include "ScreenLook.h"
#include "StatusIcons.h"
#include "Ticker.h"

#include <QFontMetrics>
#include <QLabel>

updateWin::updateWin(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("updateWin"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    setScreenBackground(this, QStringLiteral("/root/image/update.jpg"));
    const QFont font = screenFont(QStringLiteral("mysh"), 40);
    label = new QLabel(this);
    label->setGeometry(131, 101, 540, 42);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label_2 = new QLabel(QString::fromUtf8("更新を開始します"), this);
    label_2->setGeometry(174, 268, 452, 64);
    label_2->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    for (QLabel* l : {label, label_2}) {
        l->setFont(font);
        setWhiteText(l);
    }
    ticker = new Ticker(this);
    ticker->hide();
    batteryIcon = new BatteryIcon(this);
}

void updateWin::setFirmwareName(const QString& version)
{
    switch (settingLanguage) {
    case 0: label->setText(QString::fromUtf8("发现新固件:") + version); break;
    case 1: label->setText(QStringLiteral("Firmware: ") + version + QStringLiteral(" detected")); break;
    case 2: label->setText(QString::fromUtf8("更新ファイルを発見:") + version); break;
    case 3:
        label->setText(QString::fromUtf8("펌웨어 ") + version + QString::fromUtf8(" 가 감지되었습니다"));
        break;
    default: break;
    }
    fitWithTicker(label, ticker);
}

void updateWin::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    static const char* const kConfirm[4] = {"确定", "Update Now", "更新を開始します", "확실히 업데이트"};
    if (settingLanguage >= 0 && settingLanguage <= 3)
        label_2->setText(QString::fromUtf8(kConfirm[settingLanguage]));
}
