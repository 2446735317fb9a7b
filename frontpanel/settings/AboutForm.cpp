#include "AboutForm.h"

#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "ScreenLook.h"
#include "StatusIcons.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>

namespace {

// Lines are read in pieces of at most this many characters, as the board's
// reader did.
constexpr qint64 kLineLimit = 127;

QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(x, y, w, h);
    label->setStyleSheet(QStringLiteral("color:white"));
    return label;
}

void reportOpenFailure(const QFile& file)
{
    qWarning("open file: %s", std::strerror(errno));
    qWarning() << "cannot read" << file.fileName();
}

struct Captions {
    const char* title;
    const char* model;
    const char* version;
    const char* serial;
};

const Captions kCaptions[] = {
    {"关于本机", "产品型号", "版本", "序列号"},
    {"System Info", "Product Model", "Version", "Serial Number"},
    {"システム情報", "製品型番", "バージョン", "シリアル番号"},
    {"시스템 정보", "제품 모델", "버전", "시리얼 번호"},
};

} // namespace

AboutForm::AboutForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Form"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);

    label2 = makeLabel(this, "label2", 30, 161, 800, 42, QStringLiteral("版本"));
    label3 = makeLabel(this, "label3", 30, 227, 800, 42, QStringLiteral("序列号"));
    label = makeLabel(this, "label", 30, 96, 800, 42, QStringLiteral("产品型号"));
    pixlabel_3 = makeLabel(this, "pixlabel_3", 469, 227, 301, 42, QString());
    pixlabel_2 = makeLabel(this, "pixlabel_2", 419, 161, 351, 42, QString());
    pixlabel = makeLabel(this, "pixlabel", 539, 96, 231, 42, QStringLiteral("Z1"));
    label_41 = makeLabel(this, "label_41", 110, 30, 411, 40, QStringLiteral("关于本机"));
    ip_text = makeLabel(this, "ip_text", 30, 293, 278, 42, QStringLiteral("Wired IP:"));
    ip_string = makeLabel(this, "ip_string", 469, 293, 351, 42, QString());
    wifi_ip_text = makeLabel(this, "wifi_ip_text", 30, 359, 300, 40, QStringLiteral("WIFI IP:"));
    wifi_ip_string = makeLabel(this, "wifi_ip_string", 469, 359, 300, 40, QString());
    for (QLabel* value : {pixlabel_3, pixlabel_2, pixlabel})
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The version, serial number and addresses are outside text.
    for (QLabel* value : {pixlabel_3, pixlabel_2, ip_string, wifi_ip_string})
        value->setTextFormat(Qt::PlainText);
    for (QLabel* big : {label, label2, label3, label_41, pixlabel, pixlabel_2, pixlabel_3})
        big->setFont(boardFont(40));
    for (QLabel* small : {ip_text, ip_string, wifi_ip_text, wifi_ip_string})
        small->setFont(boardFont(30));

    setScreenBackground(this, QStringLiteral("/root/image/about.png"));
    batteryIcon = new BatteryIcon(this);

    if (readSerial() == 0)
        readVersion();
}

int AboutForm::readSerial()
{
    QFile cpuinfo(boardPath(QStringLiteral("/proc/cpuinfo")));
    if (!cpuinfo.open(QIODevice::ReadOnly)) {
        reportOpenFailure(cpuinfo);
        return -1;
    }
    QString serial;
    bool lineStart = true;
    while (!cpuinfo.atEnd()) {
        // A line longer than the limit is read in pieces; only a piece that
        // starts a line can start with "Serial".
        const QByteArray piece = cpuinfo.readLine(kLineLimit + 1);
        if (piece.isEmpty())
            break;
        if (lineStart && piece.startsWith("Serial")) {
            const int colon = piece.lastIndexOf(':');
            serial = QString::fromUtf8(piece.mid(colon + 1)).trimmed();
        }
        lineStart = piece.endsWith('\n');
    }
    setFittingText(pixlabel_3, serial, 40);
    return 0;
}

void AboutForm::readVersion()
{
    QFile file(boardPath(QStringLiteral("/work/version")));
    if (!file.open(QIODevice::ReadOnly)) {
        reportOpenFailure(file);
        return;
    }
    QByteArray line = file.readLine(kLineLimit + 1);
    if (line.isEmpty())
        return;
    // The line end goes; a last line without one loses its last character.
    line.chop(1);
    const QString version = QString::fromUtf8(line);
    qDebug() << "firmware version" << version;
    setFittingText(pixlabel_2, version.left(10), 40);
}

void AboutForm::showEvent(QShowEvent* event)
{
    if (settingLanguage >= 0 && settingLanguage < 4) {
        const Captions& c = kCaptions[settingLanguage];
        label_41->setText(QString::fromUtf8(c.title));
        label->setText(QString::fromUtf8(c.model));
        label2->setText(QString::fromUtf8(c.version));
        label3->setText(QString::fromUtf8(c.serial));
    }
    showAddresses();
    BasicWidget::showEvent(event);
}

void AboutForm::showAddresses()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    qDebug() << "interface count:" << interfaces.size();
    for (const QNetworkInterface& netif : interfaces) {
        qDebug() << "interface name:" << netif.humanReadableName();
        const QList<QNetworkAddressEntry> entries = netif.addressEntries();
        if (entries.isEmpty())
            continue;
        const QString address = entries.first().ip().toString();
        if (netif.humanReadableName() == QLatin1String("eth0"))
            ip_string->setText(address);
        else if (netif.humanReadableName() == QLatin1String("wlan0"))
            wifi_ip_string->setText(address);
    }
}
