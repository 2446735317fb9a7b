#include "Form.h"

#include "BoardImage.h"
#include "ScreenLook.h"
#include "Ticker.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QVariant>

const QString kSelectedRowStyle = QStringLiteral("QLabel{background:rgb(154,154,154)};");
const QString kUnselectedRowStyle = QStringLiteral("QLabel{background:rgb(0,0,0)};");
const QString kTransparentRowStyle = QStringLiteral("QLabel{background:rgba(0,0,0,0)};");

QFont panelFont(int size)
{
    return screenFont(QStringLiteral("msyh"), size);
}

namespace {
// Text white when active or inactive, `disabled` when disabled.
QPalette whiteText(QPalette palette, const QColor& disabled)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    return palette;
}

void styleRowText(QLabel* label)
{
    label->setPalette(whiteText(label->palette(), QColor(120, 120, 120)));
    QFont font = panelFont(40);
    font.setKerning(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setTextFormat(Qt::PlainText);
    label->setText(QStringLiteral("TextLabel"));
}

// Header text: as a row, on black.
void styleHeader(QLabel* label, Qt::Alignment alignment)
{
    QPalette palette = whiteText(label->palette(), QColor(159, 158, 158));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Button, Qt::black);
        palette.setColor(group, QPalette::Base, Qt::black);
        palette.setColor(group, QPalette::Window, Qt::black);
    }
    label->setPalette(palette);
    label->setFont(panelFont(40));
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
}
} // namespace

void Form::setupUi(QWidget* widget)
{
    widget->resize(800, 480);
    widget->setWindowTitle(QCoreApplication::translate("Form", "Form"));
    auto make = [widget](int x, int y, int w, int h) {
        auto* l = new QLabel(widget);
        l->setGeometry(x, y, w, h);
        return l;
    };
    pixlabel = make(29, 94, 50, 50);
    pixlabel_2 = make(29, 159, 50, 50);
    pixlabel_3 = make(29, 225, 50, 50);
    pixlabel_4 = make(29, 290, 50, 50);
    pixlabel_5 = make(29, 355, 50, 50);
    pixlabel_6 = make(20, 400, 50, 50);
    setPicture(pixlabel_6, QStringLiteral("/root/image/file.PNG"));
    label2 = make(110, 161, 660, 44);
    label3 = make(110, 227, 660, 44);
    label4 = make(110, 292, 660, 44);
    label5 = make(110, 357, 660, 44);
    label6 = make(90, 390, 651, 60);
    label = make(110, 96, 660, 44);
    for (QLabel* row : {label2, label3, label4, label5, label6, label})
        styleRowText(row);
    label_41 = make(113, 24, 381, 52);
    styleHeader(label_41, Qt::AlignLeft | Qt::AlignBottom);
    label_42 = make(509, 24, 271, 52);
    styleHeader(label_42, Qt::AlignRight | Qt::AlignVCenter);
    label_7 = make(29, 24, 52, 52);
}

QList<QLabel*> Form::rowLabels() const
{
    if (label == nullptr)
        return {};
    return {label, label2, label3, label4, label5};
}

QList<QLabel*> Form::rowIcons() const
{
    if (pixlabel == nullptr)
        return {};
    return {pixlabel, pixlabel_2, pixlabel_3, pixlabel_4, pixlabel_5};
}

void Form::placeRows(const QFont& font)
{
    const QList<QLabel*> rows = rowLabels();
    const QList<QLabel*> icons = rowIcons();
    for (int i = 0; i < rows.size(); ++i) {
        const int y = 88 + 63 * i;
        rows[i]->setFont(font);
        rows[i]->setStyleSheet(kUnselectedRowStyle);
        rows[i]->setGeometry(110, y, 660, 60);
        icons[i]->setGeometry(38, y + 4, 52, 52);
    }
    label6->clear();
    setPicture(pixlabel_6, QString());
}

void movePage(int count, int delta, int* top, int* row)
{
    if (count <= 0)
        return;
    if (count <= kPageRows) {
        *top = 0;
        if (delta == 1 || delta == -1) {
            *row += delta;
            if (*row >= count - 1)
                *row = count - 1;
            else if (*row <= 0)
                *row = 0;
        }
        // A short list never scrolls: a row left from a longer list is
        // brought back into it.
        if (*row > count - 1)
            *row = count - 1;
        return;
    }
    if (delta == 1 || delta == -1) {
        *row += delta;
        if (*row > kPageRows - 1) {
            *row = kPageRows - 1;
            *top += delta;
        } else if (*row < 0) {
            *row = 0;
            *top += delta;
        }
        if (delta == 1 && *top > count - kPageRows) {
            *top = 0;
            *row = 0;
        } else if (delta == -1 && *top < 0 && *row == 0) {
            *top = count - kPageRows;
            *row = kPageRows - 1;
        }
    } else if (delta == kPageRows || delta == -kPageRows) {
        *top += delta;
        if (*top >= count - kPageRows)
            *top = count - kPageRows;
        if (*top <= 0)
            *top = 0;
    }
}

void setRowText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setProperty("fullText", text);
    // A row that is not selected cannot scroll: a text wider than the row
    // ends in an ellipsis instead of a glyph cut in half.
    const QFontMetrics metrics(label->font());
    label->setText(metrics.horizontalAdvance(text) > label->width()
                       ? metrics.elidedText(text, Qt::ElideRight, label->width())
                       : text);
}

QString rowFullText(const QLabel* label)
{
    const QVariant full = label->property("fullText");
    return full.isValid() ? full.toString() : label->text();
}

void setPicture(QLabel* label, const QString& path)
{
    label->setProperty("picture", path);
    if (path.isEmpty()) {
        label->clear();
        return;
    }
    label->setPixmap(boardPixmap(path));
}

void showRowSelection(const QList<QLabel*>& rows, Ticker* ticker, int row,
                      const QString& otherStyle)
{
    if (row < 0 || row >= rows.size()) {
        ticker->stop();
        ticker->hide();
        return;
    }
    for (QLabel* other : rows)
        other->setStyleSheet(otherStyle);
    QLabel* selected = rows.at(row);
    ticker->setGeometry(selected->geometry());
    ticker->setFont(selected->font());
    const QString text = rowFullText(selected);
    ticker->setText(text);
    ticker->show();
    ticker->raise();
    ticker->stop();
    if (QFontMetrics(selected->font()).horizontalAdvance(text) > selected->width())
        ticker->start();
    selected->setStyleSheet(kSelectedRowStyle);
    selected->setGeometry(selected->geometry());
    selected->clear();
}

QString pageCounterText(int index, int count)
{
    return QString::number(index + 1) + QLatin1Char('/') + QString::number(count);
}
