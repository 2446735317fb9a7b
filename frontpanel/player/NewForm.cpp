#include "NewForm.h"

#include "BoardImage.h"
#include "ScreenLook.h"
#include "CommandRunner.h"
#include "StatusIcons.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kRows = 5;
const char kSelected[] = "QLabel{background:rgb(154,154,154)};";
const char kUnselected[] = "QLabel{background:rgb(0,0,0)};";

} // namespace

NewForm::NewForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("NewForm"));
    ui.setupUi(this);
    // The list layout is a full screen.
    setFixedSize(800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    setScreenBackground(this, QStringLiteral("/root/image/1.png"), 800, 480);
    for (QLabel* l : rowLabels() + QList<QLabel*>{ui.label_41, ui.label_42, ui.label6}) {
        if (l == nullptr)
            continue;
        l->setTextFormat(Qt::PlainText);
        l->setStyleSheet(QLatin1String(kUnselected));
        QPalette textPalette = l->palette();
        textPalette.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(textPalette);
        QFont font = l->font();
        font.setPixelSize(30);
        l->setFont(font);
        l->clear();
    }
    if (ui.label_42 != nullptr)
        ui.label_42->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (ui.pixlabel_6 != nullptr)
        ui.pixlabel_6->clear();
    if (ui.label_7 != nullptr)
        ui.label_7->setPixmap(boardPixmap(QStringLiteral("/root/image/radio.png")));
    batteryIcon = new BatteryIcon(this);
    drawRows();
}

QList<QLabel*> NewForm::rowLabels() const { return {ui.label, ui.label2, ui.label3, ui.label4, ui.label5}; }

QList<QLabel*> NewForm::rowIcons() const
{
    return {ui.pixlabel, ui.pixlabel_2, ui.pixlabel_3, ui.pixlabel_4, ui.pixlabel_5};
}

QString NewForm::rowText(int row) const
{
    const QList<QLabel*> rows = rowLabels();
    return row >= 0 && row < rows.size() && rows.at(row) != nullptr ? rows.at(row)->text() : QString();
}

bool NewForm::isFolder(int index) const
{
    if (index < 0 || index >= entryNames.size())
        return false;
    return QFileInfo(boardPath(currentPath) + QLatin1Char('/') + entryNames.at(index)).isDir();
}

void NewForm::refreshList()
{
    QDir dir(boardPath(currentPath));
    entryNames = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    if (selected_ >= entryNames.size())
        selected_ = qMax(0, entryNames.size() - 1);
    if (top_ > selected_ || selected_ >= top_ + kRows)
        top_ = qMax(0, selected_ - kRows + 1);
    drawRows();
}

void NewForm::moveCursor(int step)
{
    const int n = entryNames.size();
    if (n == 0 || step == 0)
        return;
    int next = selected_ + step;
    if (step == 1 || step == -1) {
        if (next >= n)
            next = 0;
        if (next < 0)
            next = n - 1;
    } else {
        next = qBound(0, next, n - 1);
    }
    selected_ = next;
    if (n <= kRows)
        top_ = 0;
    else if (selected_ < top_)
        top_ = selected_;
    else if (selected_ >= top_ + kRows)
        top_ = selected_ - kRows + 1;
    drawRows();
}

void NewForm::pushFolder()
{
    if (!isFolder(selected_))
        return;
    rowStack.push(selected_);
    pathStack.push(currentPath);
    QString path = currentPath;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    currentPath = path + entryNames.at(selected_) + QLatin1Char('/');
    selected_ = 0;
    top_ = 0;
    refreshList();
}

void NewForm::popFolder()
{
    if (rowStack.isEmpty() || pathStack.isEmpty())
        return;
    selected_ = rowStack.pop();
    currentPath = pathStack.pop();
    top_ = 0;
    refreshList();
}

void NewForm::drawRows()
{
    const QList<QLabel*> rows = rowLabels();
    const QList<QLabel*> icons = rowIcons();
    for (int row = 0; row < kRows; ++row) {
        const int index = top_ + row;
        QLabel* text = rows.at(row);
        QLabel* icon = icons.at(row);
        if (text == nullptr || icon == nullptr)
            continue;
        if (index < entryNames.size()) {
            QString name = entryNames.at(index);
            if (!isFolder(index) && name.contains(QLatin1Char('.')))
                name = name.left(name.lastIndexOf(QLatin1Char('.')));
            text->setText(name);
            icon->setPixmap(boardPixmap(isFolder(index) ? QStringLiteral("/root/image/folder.png")
                                                        : QStringLiteral("/root/image/radio.png")));
        } else {
            text->clear();
            icon->clear();
        }
        const bool selected = index == selected_ && index < entryNames.size();
        text->setStyleSheet(QLatin1String(selected ? kSelected : kUnselected));
    }
    if (ui.label_41 != nullptr)
        ui.label_41->setText(QStringLiteral("Internet Radio"));
    if (ui.label_42 != nullptr) {
        const int pages = (entryNames.size() + kRows - 1) / kRows;
        ui.label_42->setText(pages == 0 ? QString()
                                        : QStringLiteral("%1/%2").arg(selected_ / kRows + 1).arg(pages));
    }
}

void NewForm::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    refreshList();
}
