#include "AddressForms.h"

#include "DeviceSettings.h"
#include "Form.h"
#include "ScreenLook.h"
#include "Ticker.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

QString wiredInterfaceName = QStringLiteral("eth0");

namespace {

// An IPv4 datagram socket for the interface queries, closed with the object.
class InterfaceSocket {
public:
    InterfaceSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~InterfaceSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    InterfaceSocket(const InterfaceSocket&) = delete;
    InterfaceSocket& operator=(const InterfaceSocket&) = delete;
    bool ok() const { return fd_ >= 0; }
    // The IPv4 address the request (SIOCGIFADDR, SIOCGIFNETMASK) gives for
    // the interface as dotted text; "" when the kernel has none.
    QString query(unsigned long request, const QString& interfaceName) const
    {
        struct ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        const QByteArray name = interfaceName.toLocal8Bit();
        if (name.isEmpty() || name.size() >= IFNAMSIZ)
            return QString();
        std::memcpy(ifr.ifr_name, name.constData(), static_cast<size_t>(name.size()));
        ifr.ifr_addr.sa_family = AF_INET;
        if (::ioctl(fd_, request, &ifr) != 0)
            return QString();
        struct sockaddr_in address;
        std::memcpy(&address, &ifr.ifr_addr, sizeof address);
        char text[INET_ADDRSTRLEN] = {0};
        if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
            return QString();
        return QString::fromLatin1(text);
    }

private:
    int fd_;
};

void setUpScreen(QWidget* screen, const char* name)
{
    screen->setObjectName(QLatin1String(name));
    screen->setGeometry(0, 0, 800, 480);
    screen->setWindowFlags(Qt::FramelessWindowHint);
    setWhiteScreen(screen, QStringLiteral("/root/image/black.png"));
}

QLineEdit* makeAddressEdit(QWidget* parent, int x, int y)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, 321, 62);
    edit->setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0); \nborder:none"));
    edit->setFont(panelFont(25));
    edit->setText(QStringLiteral("000.000.000.000"));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Qt::white);
    edit->setPalette(palette);
    return edit;
}

} // namespace

DHCPSelectForm::DHCPSelectForm(QWidget* parent) : BasicWidget(parent)
{
    setUpScreen(this, "DHCPSelectForm");
    label = makeLabel(this, 103, 161, 500, 60, QStringLiteral("自动获取IP"));
    label_2 = makeLabel(this, 103, 227, 500, 60, QStringLiteral("手动获取IP"));
    label_4 = makeLabel(this, 110, 96, 580, 42, QStringLiteral("选择一个选项进行设置"));
    label_3 = makeLabel(this, 110, 30, 660, 42, QStringLiteral("网络设置"));
    QLabel* icon = makeLabel(this, 29, 24, 52, 52);
    showPicture(icon, QStringLiteral("/root/image/settings.png"));
    setRowSelected(label, true);
    setRowSelected(label_2, false);
    selectedRow = 0;
    rowTicker_ = new Ticker(this);
    rowTicker2_ = new Ticker(this);
    subtitleTicker_ = new Ticker(this);
    for (Ticker* t : {rowTicker_, rowTicker2_, subtitleTicker_})
        t->hide();
    for (QLabel* l : {label, label_2, label_3, label_4})
        l->setFont(panelFont(40));
    showPicture(makeLabel(this, 665, 166, 32, 32), QStringLiteral("/root/image/arrow.png"));
    showPicture(makeLabel(this, 665, 232, 32, 32), QStringLiteral("/root/image/arrow.png"));
}

void DHCPSelectForm::moveSelection(int delta)
{
    selectedRow = selectedRow + delta <= 0 ? 0 : 1;
    setRowSelected(label, selectedRow == 0);
    setRowSelected(label_2, selectedRow == 1);
    showRowTickerColours();
    qDebug("dhcp select row %d", selectedRow);
}

void DHCPSelectForm::showRowTickerColours()
{
    // The tickers over the rows carry the row colour as well.
    const QString grey = QStringLiteral("background:rgb(154,154,154);");
    const QString black = QStringLiteral("background:rgb(0,0,0);");
    rowTicker_->setStyleSheet(selectedRow == 0 ? grey : black);
    rowTicker2_->setStyleSheet(selectedRow == 1 ? grey : black);
}

void DHCPSelectForm::showEvent(QShowEvent* event)
{
    setTextByLanguage(label_3, "网络设置", "Network Settings", "ネットワーク設定", "네트워크 설정");
    setTextByLanguage(label, "自动获取IP", "Obtain an IP Automatically", "IPを自動選択",
                      "IP를 자동으로 구합니다.");
    setTextByLanguage(label_2, "手动获取IP", "Configure IP Manually", "IPを手動選択",
                      "IP를 수동으로 구성합니다.");
    setTextByLanguage(label_4, "选择一个选项进行设置", "Select one to set up",
                      "設定するオプションを選択", "설정을 위해 옵션을 선택하세요.");
    fitWithTicker(label, rowTicker_);
    fitWithTicker(label_2, rowTicker2_);
    fitWithTicker(label_4, subtitleTicker_);
    showRowTickerColours();
    BasicWidget::showEvent(event);
}

IPSettingForm::IPSettingForm(QWidget* parent) : BasicWidget(parent)
{
    setUpScreen(this, "IPSettingForm");
    label = makeLabel(this, 40, 161, 721, 61, QStringLiteral("ip地址"));
    label_2 = makeLabel(this, 50, 227, 721, 61, QStringLiteral("子网掩码"));
    lineEdit = makeAddressEdit(this, 430, 160);
    lineEdit_2 = makeAddressEdit(this, 430, 228);
    label_3 = makeLabel(this, 110, 96, 580, 44);
    label_41 = makeLabel(this, 110, 30, 401, 40, QStringLiteral("网络设置"));
    QLabel* icon = makeLabel(this, 29, 24, 52, 52);
    showPicture(icon, QStringLiteral("/root/image/settings.png"));
    lineEdit_3 = makeAddressEdit(this, 430, 295);
    label_5 = makeLabel(this, 50, 292, 721, 61, QStringLiteral("网关"));
    // The captions lie under the edits; the edits stay on top.
    for (QLineEdit* e : {lineEdit, lineEdit_2, lineEdit_3})
        e->raise();
    ticker_ = new Ticker(this);
    ticker_->hide();
    for (QLabel* l : {label, label_2, label_3, label_41, label_5})
        l->setFont(panelFont(40));
    digitCursor = 1;
}

QString IPSettingForm::paddedAddress(const QString& dotted)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QString();
    QStringList padded;
    for (const QString& p : parts)
        padded.append(QStringLiteral("%1").arg(p.toInt(), 3, 10, QLatin1Char('0')));
    return padded.join(QLatin1Char('.'));
}

QString IPSettingForm::plainAddress(const QString& edited)
{
    const QStringList parts = edited.split(QLatin1Char('.'));
    QStringList plain;
    for (int i = 0; i < 4; ++i)
        plain.append(QString::number(i < parts.size() ? parts.at(i).toInt() : 0));
    return plain.join(QLatin1Char('.'));
}

int IPSettingForm::loadCurrentAddress()
{
    InterfaceSocket socket;
    if (!socket.ok()) {
        std::printf("socket create failse...GetLocalIp!\n");
        return -1;
    }
    const QString address = socket.query(SIOCGIFADDR, wiredInterfaceName);
    if (address.isEmpty()) {
        qDebug("no address on %s", wiredInterfaceName.toUtf8().constData());
        return -1;
    }
    lineEdit->setText(paddedAddress(address));
    const QString netmask = socket.query(SIOCGIFNETMASK, wiredInterfaceName);
    if (netmask.isEmpty()) {
        qDebug("mac ioctl error");
        return -2;
    }
    lineEdit_2->setText(paddedAddress(netmask));
    label_3->setText(settingDhcp ? QStringLiteral("自动获取ip") : QStringLiteral("手动设置ip"));
    lineEdit->setCursorPosition(0);
    digitCursor = 1;
    return 0;
}

QLineEdit* IPSettingForm::cursorEdit(int* position) const
{
    if (digitCursor <= 16) {
        *position = digitCursor - 1;
        return lineEdit;
    }
    if (digitCursor <= 32) {
        *position = digitCursor - 17;
        return lineEdit_2;
    }
    *position = digitCursor - 33;
    return lineEdit_3;
}

void IPSettingForm::placeCursor()
{
    int position = 0;
    QLineEdit* edit = cursorEdit(&position);
    showCursorAt(edit, position);
}

void IPSettingForm::showCursorAt(QLineEdit* edit, int position)
{
    for (QLineEdit* e : {lineEdit, lineEdit_2, lineEdit_3}) {
        if (e != edit)
            e->deselect();
    }
    edit->setFocus();
    // The digit Up and Down change is marked as well: a panel without
    // keyboard focus shows no blinking cursor. The cursor stays before it.
    if (position < edit->text().size() && edit->text().at(position).isDigit())
        edit->setSelection(position + 1, -1);
    else
        edit->setCursorPosition(position);
}

void IPSettingForm::cursorLeft()
{
    if (settingDhcp)
        return;
    qDebug("curser left %d", digitCursor);
    if (digitCursor > 1)
        --digitCursor;
    placeCursor();
}

void IPSettingForm::cursorRight()
{
    if (settingDhcp)
        return;
    qDebug("curser right %d", digitCursor);
    ++digitCursor;
    placeCursor();
}

void IPSettingForm::changeDigit(int delta)
{
    if (settingDhcp)
        return;
    int position = 0;
    QLineEdit* edit = cursorEdit(&position);
    QString text = edit->text();
    if (position < text.size() && text.at(position).isDigit()) {
        int digit = text.at(position).digitValue() + delta;
        if (digit > 9)
            digit = 0;
        if (digit < 0)
            digit = 9;
        text[position] = QChar(QLatin1Char(static_cast<char>('0' + digit)));
        edit->setText(text);
    }
    showCursorAt(edit, position);
}

void IPSettingForm::saveAddresses()
{
    if (settingDhcp)
        return;
    settingIp = plainAddress(lineEdit->text());
    settingNetmask = plainAddress(lineEdit_2->text());
    settingGateway = plainAddress(lineEdit_3->text());
}

void IPSettingForm::showEvent(QShowEvent* event)
{
    setTextByLanguage(label_41, "网络设置", "Network Settings", "ネットワーク設定", "네트워크 설정");
    shrinkFontToFit(label_41, 16);
    if (settingDhcp)
        setTextByLanguage(label_3, "自动获取ip", "Obtain an IP Automatically", "IPを自動選択",
                          "IP를 자동으로 구합니다.");
    else
        setTextByLanguage(label_3, "手动设置ip", "Configure IP Manually", "IPを手動選択",
                          "IP를 수동으로 구성합니다.");
    setTextByLanguage(label, "ip地址", "IP Address", "IPアドレス", "IP 주소");
    setTextByLanguage(label_2, "子网掩码", "Subnet Mask", "サブネットマスク", "서브넷 마스크");
    setTextByLanguage(label_5, "网关", "gate way", nullptr, nullptr);
    fitWithTicker(label_3, ticker_);
    BasicWidget::showEvent(event);
}
