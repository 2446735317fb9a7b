#include "WifiForms.h"

#include "DeviceSettings.h"

WIFIListForm::WIFIListForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("WIFIListForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void WIFIListForm::fillNetworkList() {}
void WIFIListForm::moveSelection(int) {}
void WIFIListForm::setSelectedMark(const QString&) {}
QString WIFIListForm::selectedText() const
{
    return selectedRow >= 0 && selectedRow < wifiScanList.size() ? wifiScanList.at(selectedRow)
                                                                 : QString();
}

WIFIConnectedForm::WIFIConnectedForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("WIFIConnectedForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void WIFIConnectedForm::toggleCaptionPosition() {}
