#include "ListScreen.h"

#include "DeviceSettings.h"
#include "ScreenLook.h"
#include "Ticker.h"

#include <QLabel>

void PositionStack::push(int count, int current, int row, int top)
{
    savedCounts.append(count);
    savedCurrents.append(current);
    savedRows.append(row);
    savedTops.append(top);
}

void PositionStack::pop()
{
    if (savedCounts.isEmpty())
        return;
    savedCounts.removeLast();
    savedCurrents.removeLast();
    savedRows.removeLast();
    savedTops.removeLast();
}

ListScreen::ListScreen(QWidget* parent, const QString& objectName, int fontSize,
                       const QString& otherRowStyle, const QString& background,
                       const QString& headerIcon)
    : BasicWidget(parent), otherRowStyle_(otherRowStyle)
{
    setObjectName(objectName);
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(800, 480);
    setGeometry(0, 0, 800, 480);
    for (QLabel* text : {ui.label, ui.label2, ui.label3, ui.label4, ui.label5, ui.label6})
        text->clear();
    rowLabels = ui.rowLabels();
    rowIcons = ui.rowIcons();
    ticker = new Ticker(this);
    ticker->setFont(panelFont(fontSize));
    ticker->hide();
    ui.label_41->setFont(panelFont(fontSize));
    ui.placeRows(panelFont(fontSize));
    setPicture(ui.label_7, headerIcon);
    setScreenBackground(this, background);
}

int ListScreen::selectedIndex() const
{
    const int index = topIndex + rowIndex;
    if (isEmpty || rowIndex < 0 || index < 0 || index >= labels.size())
        return -1;
    return index;
}

bool ListScreen::selectedEntry(ListData* entry) const
{
    const int index = selectedIndex();
    const QList<ListData>* list = entries();
    if (index < 0 || list == nullptr || index >= list->size())
        return false;
    if (entry != nullptr)
        *entry = list->at(index);
    return true;
}

void ListScreen::restorePosition(const PositionStack& positions)
{
    if (!positions.isEmpty() && positions.savedCounts.last() == labels.size()) {
        topIndex = positions.savedTops.last();
        rowIndex = positions.savedRows.last();
        currentIndex = positions.savedCurrents.last();
    } else {
        resetSelection();
    }
}

void ListScreen::setTitleByLanguage(const char* const titles[4])
{
    if (settingLanguage >= 0 && settingLanguage < 4)
        ui.label_41->setText(QString::fromUtf8(titles[settingLanguage]));
}

QString ListScreen::rowText(int entry) const
{
    return labels.value(entry);
}

QString ListScreen::rowIcon(int entry) const
{
    return names.value(entry).endsWith(QLatin1Char('/')) ? QStringLiteral("/root/image/dir.png")
                                                         : QStringLiteral("/root/image/file.png");
}

void ListScreen::clearRows()
{
    for (int i = 0; i < rowLabels.size(); ++i) {
        setRowText(rowLabels[i], QString());
        setPicture(rowIcons[i], QString());
    }
}

void ListScreen::fillRows()
{
    const int n = labels.size();
    for (int row = 0; row < kPageRows && row < n; ++row) {
        const int entry = topIndex + row;
        if (entry >= n)
            break;
        setRowText(rowLabels[row], rowText(entry));
        setPicture(rowIcons[row], rowIcon(entry));
    }
}

void ListScreen::setRowsVisible(bool visible)
{
    for (int i = 0; i < rowLabels.size(); ++i) {
        rowLabels[i]->setVisible(visible);
        rowIcons[i]->setVisible(visible);
    }
}

void ListScreen::stopTicker()
{
    ticker->stop();
    ticker->hide();
}

void ListScreen::resetSelection()
{
    topIndex = 0;
    rowIndex = 0;
    currentIndex = 0;
}

void ListScreen::stepSelection(int delta)
{
    stopTicker();
    const int n = labels.size();
    if (n == 0)
        return;
    movePage(n, delta, &topIndex, &rowIndex);
    currentIndex = topIndex + rowIndex;
    clearRows();
    fillRows();
    showSelection();
}

void ListScreen::showSelection()
{
    if (isEmpty || labels.isEmpty() || topIndex + rowIndex >= labels.size()) {
        stopTicker();
        return;
    }
    if (rowIndex < 0)
        return;
    showRowSelection(rowLabels, ticker, rowIndex, otherRowStyle_);
    ui.label_42->setText(pageCounterText(topIndex + rowIndex, labels.size()));
}
