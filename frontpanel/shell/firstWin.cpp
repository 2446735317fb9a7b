/*
 * Shows a four-entry menu as one picture and one caption, both derived from selectedEntry. The
 * constructor loads the pictures once; moveSelection changes the index and then redraws background
 * and caption from it. selectedEntry indexes backgrounds_, kBackgrounds and kCaptions without a
 * check, so it must stay within 0 to 3.
 */
#include "firstWin.h"

#include "BoardImage.h"
#include "DeviceSettings.h"
#include "Form.h"
#include "StatusIcons.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QPalette>

namespace {
// The order is that of selectedEntry and must match kCaptions and the first four rows of the label
// tables.
const char* const kBackgrounds[4] = {"/root/image/14.png", "/root/image/15.png",
                                     "/root/image/16.png", "/root/image/40.png"};
// The built-in captions, shown when the label table lacks the entry.
const char* const kCaptions[4] = {"我的音乐", "我的收藏", "最常播放", "系统设置"};

// Returns a reference to the shared table, so a changed language or table shows at the next
// showCaption. Language 0 and unknown values get the Chinese table.
const QStringList& labelsOfLanguage()
{
    switch (settingLanguage) {
    case 1: return englishLabels;
    case 2: return japaneseLabels;
    case 3: return koreanLabels;
    default: return chineseLabels;
    }
}
} // namespace

void firstForm::setupUi(QWidget* widget)
{
    widget->resize(800, 480);
    widget->setWindowTitle(QCoreApplication::translate("firstForm", "Form"));
    QPalette palette = widget->palette();
    // The colours are set for all three groups, so the screen looks the same when it is inactive
    // or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Window, Qt::black);
    }
    widget->setPalette(palette);
    label = new QLabel(widget);
    label->setGeometry(160, 340, 480, 64);
    QPalette text = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        text.setColor(group, QPalette::Text, Qt::white);
        text.setColor(group, QPalette::ButtonText, Qt::white);
        text.setColor(group, QPalette::WindowText, Qt::white);
    }
    label->setPalette(text);
    QFont font(QStringLiteral("SongTi-dospy"));
    font.setPixelSize(50);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:white"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // Plain text keeps a caption containing markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(QCoreApplication::translate("firstForm", "TextLabel"));
}

firstWin::firstWin(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("firstWin"));
    ui.setupUi(this);
    setFixedSize(800, 480);
    move(0, 0);
    selectedEntry = 0;
    for (int i = 0; i < 4; ++i)
        backgrounds_[i] = boardPixmap(QString::fromUtf8(kBackgrounds[i]));
    setWindowFlags(Qt::FramelessWindowHint);
    // Needs selectedEntry and the loaded pictures; a picture that failed to load is null and gives
    // a black background.
    showBackground();
    statusIcons = new StatusIconRow(this);
    ui.label->setText(QCoreApplication::translate("firstWin", kCaptions[0]));
    ui.label->setFont(panelFont(40));
    ui.label->setStyleSheet(QStringLiteral("color:white;"));
    showCaption();
}

firstWin::~firstWin()
{
    delete statusIcons;
}

void firstWin::showBackground()
{
    QPalette palette = this->palette();
    const QPixmap& picture = backgrounds_[selectedEntry];
    if (picture.isNull())
        palette.setBrush(QPalette::Window, QBrush(Qt::black));
    else
        palette.setBrush(QPalette::Window, QBrush(picture));
    setPalette(palette);
    setAutoFillBackground(true);
    // Holds the path of the selected picture even when loading it failed and black is shown.
    setProperty("background", QString::fromUtf8(kBackgrounds[selectedEntry]));
}

// Made for steps of one: 3 + 1 gives 4 and wraps to 0, 0 - 1 gives -1 and wraps to 3. A larger
// step would land on an end, not wrap by the remainder.
void firstWin::moveSelection(int delta)
{
    selectedEntry += delta;
    if (selectedEntry < 0)
        selectedEntry = 3;
    else if (selectedEntry > 3)
        selectedEntry = 0;
    showBackground();
    // Sets the built-in caption first, because showCaption leaves the text alone when the table is
    // too short; the previous entry's caption would otherwise remain.
    ui.label->setText(QCoreApplication::translate("firstWin", kCaptions[selectedEntry]));
    showCaption();
    repaint();
}

void firstWin::showCaption()
{
    const QStringList& captions = labelsOfLanguage();
    // A table shorter than the menu keeps the built-in caption.
    if (selectedEntry < captions.size())
        ui.label->setText(captions.at(selectedEntry));
    qDebug() << "current :" << ui.label->text();
    ui.label->show();
}

void firstWin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}
