/*
 * Paints backgrounds through the widget's palette, makes fonts sized in pixels and fits text into
 * labels. Text that is too long is either drawn in a smaller font or handed to a ticker laid over
 * the label. Background and text colours share one palette, so the order in which they are set
 * matters. The functions measure the label or widget as it is now, so its geometry must be set
 * first.
 */
#include "ScreenLook.h"

#include "BoardImage.h"
#include "DeviceSettings.h"
#include "Ticker.h"

#include <QFontMetrics>

#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>

bool setScreenBackground(QWidget* widget, const QString& picturePath)
{
    return setScreenBackground(widget, picturePath, widget->width(), widget->height());
}

bool setScreenBackground(QWidget* widget, const QString& picturePath, int width, int height)
{
    // Stored before the picture is looked up, so screenBackground returns the path asked for even
    // when no picture was found.
    widget->setProperty("background", picturePath);
    const QPixmap picture = boardPixmap(picturePath);
    QPalette palette;  // no path takes the picture away: the plain default palette
    if (!picturePath.isEmpty()) {
        // Starting from the widget's own palette keeps text colours set earlier. The empty path
        // drops them, so there they must be set afterwards.
        palette = widget->palette();
        // A pixmap brush repeats over the area, so the picture is stretched to the full size
        // instead of tiling.
        palette.setBrush(QPalette::Window, picture.isNull() ? QBrush(Qt::black)
                                                            : QBrush(picture.scaled(width, height)));
    }
    widget->setPalette(palette);
    // A child widget does not paint its Window brush by itself; without this the picture would not
    // appear.
    widget->setAutoFillBackground(true);
    widget->update();
    return !picture.isNull();
}

QString screenBackground(const QWidget* widget)
{
    return widget->property("background").toString();
}

QFont screenFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont boardFont(int size)
{
    return screenFont(QStringLiteral("mysh"), size);
}

void setFittingText(QLabel* label, const QString& text, int size)
{
    QFont font = boardFont(size);
    // From 40 this measures 40, 38 and so on down to 18, then settles for 16 unmeasured. A
    // starting size of 16 or less is used as given.
    for (; size > 16; size -= 2) {
        font.setPixelSize(size);
        const QSize needed = QFontMetrics(font).size(Qt::TextSingleLine, text);
        if (needed.width() <= label->width() && needed.height() <= label->height())
            break;
    }
    // The last step lowers size without updating the font, so it is set once more here.
    font.setPixelSize(size);
    label->setFont(font);
    label->setText(text);
}

void setWhiteText(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}

void setWhiteScreen(QWidget* screen, const QString& picture)
{
    // Must come first: with an empty path it resets the palette and would wipe the white colours
    // set below.
    setScreenBackground(screen, picture);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Base, Qt::black);
    screen->setPalette(palette);
    // A label or edit with a style sheet of its own (the row styles) takes
    // its text colour from style sheets, not from the palette.
    screen->setStyleSheet(QStringLiteral(
        "QLabel{color:white;} QLineEdit{color:white; background-color:black;}"));
}

// Expects a font sized in pixels. One sized in points reports a pixelSize of -1, so the loop does
// not run and the font stays as it was.
void shrinkFontToFit(QLabel* label, int minimumPixels)
{
    QFont font = label->font();
    auto tooBig = [label](const QFont& f) {
        const QFontMetrics metrics(f);
        return metrics.horizontalAdvance(label->text()) > label->width() ||
               metrics.height() > label->height() + 4;
    };
    while (font.pixelSize() > minimumPixels && tooBig(font))
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
}

QLabel* makeLabel(QWidget* parent, int x, int y, int w, int h, const QString& text)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, w, h);
    label->setText(text);
    return label;
}

void setRowSelected(QLabel* row, bool selected)
{
    // Replaces the row's whole style sheet, including any text colour set there before.
    row->setStyleSheet(selected ? QStringLiteral("QLabel{background:rgb(154,154,154)};")
                                : QStringLiteral("QLabel{background:rgb(0,0,0)};"));
}

void showPicture(QLabel* label, const QString& picture)
{
    const QPixmap pixmap = boardPixmap(picture);
    if (pixmap.isNull()) {
        label->clear();
        return;
    }
    label->setPixmap(pixmap);
    label->setScaledContents(true);
}

bool textTooWide(const QLabel* label)
{
    return QFontMetrics(label->font()).horizontalAdvance(label->text()) > label->width();
}

// The label keeps its text while hidden, so a later call can measure it again. The ticker takes
// over the label's geometry unchanged and so needs the same parent.
void fitWithTicker(QLabel* label, Ticker* ticker)
{
    if (textTooWide(label)) {
        ticker->setFont(label->font());
        ticker->setDrawFont(label->font().family(), label->font().pixelSize());
        ticker->setGeometry(label->geometry());
        ticker->setText(label->text());
        ticker->show();
        ticker->raise();
        // Stopped first, so that a ticker still running for an earlier text is started afresh.
        ticker->stop();
        ticker->start();
        label->hide();
    } else {
        ticker->hide();
        ticker->stop();
        label->show();
    }
}

void setTextByLanguage(QLabel* label, const char* zh, const char* en, const char* ja,
                       const char* ko)
{
    // The order is the language number: 0 takes zh, 1 en, 2 ja and 3 ko.
    const char* const texts[] = {zh, en, ja, ko};
    if (settingLanguage < 0 || settingLanguage > 3 || texts[settingLanguage] == nullptr)
        return;
    label->setText(QString::fromUtf8(texts[settingLanguage]));
}
