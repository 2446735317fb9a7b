#include "WifiForms.h"

#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "Form.h"
#include "ScreenLook.h"
#include "Ticker.h"
#include "WifiConfig.h"

#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>

namespace {

const QString kSelectedMark = QStringLiteral("/root/image/selected.png");

QString unquoted(QString ssid)
{
    return ssid.remove(QLatin1Char('"'));
}

// Scan lines of hidden networks carry no name ("", or blanks).
bool isBlankSsid(const QString& ssid)
{
    return unquoted(ssid).trimmed().isEmpty();
}

void setUpScreen(QWidget* screen, const char* name)
{
    screen->setObjectName(QLatin1String(name));
    screen->setGeometry(0, 0, 800, 480);
    screen->setWindowFlags(Qt::FramelessWindowHint);
    setWhiteScreen(screen, QStringLiteral("/root/image/black.png"));
}

} // namespace

bool isNetworkInUse(const QString& scannedSsid)
{
    if (!QFile::exists(boardPath(QStringLiteral("/run/shm/wlan0"))))
        return false;
    const QString name = unquoted(scannedSsid);
    return !name.isEmpty() && name == unquoted(currentSsid);
}

WIFIListForm::WIFIListForm(QWidget* parent) : BasicWidget(parent)
{
    setUpScreen(this, "WIFIListForm");
    label = makeLabel(this, 103, 161, 330, 42, QStringLiteral("网络(SSID)"));
    // The rows reach the in-use marks: SSIDs are up to 32 characters.
    QLabel* row1 = makeLabel(this, 103, 227, 500, 42);
    QLabel* row2 = makeLabel(this, 103, 292, 500, 42);
    label_4 = makeLabel(this, 110, 96, 580, 42, QStringLiteral("从列表中选择您的接入点"));
    QLabel* row3 = makeLabel(this, 103, 357, 500, 42);
    label_6 = makeLabel(this, 110, 30, 471, 42, QStringLiteral("网络设置"));
    for (int y : {227, 297, 362})
        inUseMarks.append(makeLabel(this, 613, y, 32, 32));
    for (int y : {227, 297, 362})
        networkIcons.append(makeLabel(this, 665, y, 32, 32));
    showPicture(makeLabel(this, 29, 24, 52, 52), QStringLiteral("/root/image/settings.png"));
    for (QLabel* l : {label, row1, row2, row3})
        l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    highlightBar = new QLabel(this);
    highlightBar->setStyleSheet(QStringLiteral("QLabel{background:rgb(154,154,154)};"));
    highlightBar->lower();
    rowLabels = {row1, row2, row3};
    for (QLabel* row : rowLabels)
        row->clear();
    ticker_ = new Ticker(this);
    ticker_->hide();
    for (QLabel* l : {label_6, row1, row2, label_4, row3, label})
        l->setFont(panelFont(40));
    fillNetworkList();
}

void WIFIListForm::showRows()
{
    const int n = qMin(3, networks_.size());
    for (int j = 0; j < 3; ++j) {
        if (j < n) {
            const QString& ssid = networks_.at(topIndex + j);
            setRowText(rowLabels[j], ssid);
            showPicture(inUseMarks[j], isNetworkInUse(ssid) ? kSelectedMark : QString());
        } else {
            rowLabels[j]->clear();
            inUseMarks[j]->clear();
        }
    }
}

void WIFIListForm::placeBar()
{
    highlightBar->setGeometry(103, 217 + 65 * selectedRow, 634, 60);
}

void WIFIListForm::fillNetworkList()
{
    networks_.clear();
    for (const QString& ssid : qAsConst(wifiScanList)) {
        if (!isBlankSsid(ssid))
            networks_.append(ssid);
    }
    selectedRow = 0;
    topIndex = 0;
    for (int j = 0; j < 3; ++j) {
        rowLabels[j]->clear();
        inUseMarks[j]->clear();
        networkIcons[j]->clear();
    }
    for (int j = 0; j < qMin(3, networks_.size()); ++j)
        showPicture(networkIcons[j], QStringLiteral("/root/image/wifiicon.png"));
    showRows();
    if (networks_.isEmpty())
        rowLabels[0]->setText(QStringLiteral("no wifi"));
    // The bar marks the row OK picks: the first after every fill.
    placeBar();
    highlightBar->setVisible(!networks_.isEmpty());
}

void WIFIListForm::moveSelection(int delta)
{
    if (networks_.isEmpty())
        return;
    const int count = networks_.size();
    const int n = qMin(3, count);
    if (delta == 1 || delta == -1) {
        selectedRow += delta;
        if (selectedRow > n - 1) {
            selectedRow = n - 1;
            topIndex += delta;
        } else if (selectedRow < 0) {
            selectedRow = 0;
            topIndex += delta;
        }
        topIndex = qMax(0, qMin(topIndex, count - 3));
    }
    showRows();
    qDebug() << "wifissid" << currentSsid;
    placeBar();
}

void WIFIListForm::setSelectedMark(const QString& path)
{
    if (selectedRow >= 0 && selectedRow < inUseMarks.size())
        showPicture(inUseMarks[selectedRow], path);
}

QString WIFIListForm::selectedText() const
{
    const int index = topIndex + selectedRow;
    return index >= 0 && index < networks_.size() ? networks_.at(index) : QString();
}

void WIFIListForm::showEvent(QShowEvent* event)
{
    setTextByLanguage(label_6, "网络设置", "Network Settings", "ネットワーク設定", "네트워크 설정");
    setTextByLanguage(label_4, "从列表中选择您的接入点", "Select an access point ",
                      "アクセスポイントをリストから選択", "목록에서 액세스 포인트를 선택하세요.");
    setTextByLanguage(label, "网络（SSID）", "Network (SSID)", "ネットワークSSID",
                      "네트워크 (SSID)");
    fitWithTicker(label_4, ticker_);
    BasicWidget::showEvent(event);
}

WIFIConnectedForm::WIFIConnectedForm(QWidget* parent) : BasicWidget(parent)
{
    setUpScreen(this, "WIFIConnectedForm");
    caption = new QLabel(this);
    caption->setGeometry(100, 160, 620, 70);
    caption->setStyleSheet(QStringLiteral("QLabel{background:rgb(154,154,154)};"));
    label = makeLabel(this, 180, 161, 361, 41, QStringLiteral("TextLabel"));
    label->setFont(panelFont(20));
    showPicture(makeLabel(this, 29, 24, 52, 52), QStringLiteral("/root/image/settings.png"));
}

void WIFIConnectedForm::toggleCaptionPosition()
{
    captionMoved = !captionMoved;
    caption->setGeometry(captionMoved ? 170 : 100, 160, 620, 70);
}

void WIFIConnectedForm::showLastConnected()
{
    label->setText(lastConnectSsid);
}
