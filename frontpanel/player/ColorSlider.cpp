/*
 * Turns elapsed and total seconds into a position on a list of track points and paints knob, bar
 * and times from it. The constructor reads the points and falls back to a straight line, so track
 * starts with at least one point, which setProgress relies on when it calls first(). setProgress
 * works out knobX, knobY and filledWidth and asks for a repaint; paintEvent only draws from the
 * fields. PlaySlider is a separate widget that shares none of this state.
 */
#include "ColorSlider.h"

#include "BoardImage.h"
#include "CommandRunner.h"

#include <QDebug>
#include <QFile>
#include <QPainter>

namespace {

const char kTrackFile[] = "/root/slider.txt";
constexpr int kLineLimit = 127;

// One field as a number; text that is not a number reads as 0.
float fieldValue(const QByteArray& field)
{
    bool ok = false;
    const float value = field.trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

} // namespace

QList<QPoint> ColorSlider::parseTrack(const QByteArray& text)
{
    QList<QPoint> points;
    int from = 0;
    while (from < text.size()) {
        int end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        // The file is read in pieces of at most 127 characters: a longer
        // line gives one point per piece.
        for (int piece = from; piece < end; piece += kLineLimit) {
            QByteArray line = text.mid(piece, qMin(kLineLimit, end - piece));
            if (line.endsWith('\r'))
                line.chop(1);
            // split gives at least one field, so first() and last() are valid; a line with a
            // single field uses it for both x and y.
            const QList<QByteArray> fields = line.split('\t');
            const float x = fieldValue(fields.first());
            const float last = fieldValue(fields.last());
            // A last field of 358 gives 120 - (432 - 358) + 8 = 54, the height of the straight
            // track.
            const float y = 120.0f - (432.0f - last) + 8.0f;
            points.append(QPoint(static_cast<int>(x), static_cast<int>(y)));
        }
        from = end + 1;
    }
    return points;
}

QList<QPoint> ColorSlider::straightTrack()
{
    // Between the two tilted times: the knob (40 by 40 around a point) never
    // covers the elapsed time at the start of a track nor the total at its end.
    QList<QPoint> points;
    for (int x = 130; x <= 680; x += 10)
        points.append(QPoint(x, 54));
    return points;
}

QString ColorSlider::timeText(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 3725 seconds give "62:05".
    return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
}

ColorSlider::ColorSlider(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ColorSlider"));
    setWindowFlags(Qt::FramelessWindowHint);
    resize(800, 120);
    background_ = boardPixmap(QStringLiteral("/root/image/playbackground.png"));
    knob_ = boardPixmap(QStringLiteral("/root/image/point.png"));
    barPicture = boardPixmap(QStringLiteral("/root/image/playslider.png"));
    QFile file(boardPath(QLatin1String(kTrackFile)));
    if (file.open(QIODevice::ReadOnly))
        track = parseTrack(file.read(1 << 20));
    if (track.isEmpty()) {
        qWarning() << "slider track missing or empty, using a straight track:" << kTrackFile;
        track = straightTrack();
    }
    knobX = track.first().x() - 19;
    knobY = track.first().y() - 20;
}

void ColorSlider::setProgress(int elapsedSeconds, int totalSeconds)
{
    // A refused call leaves the last picture standing; 0 of 0 passes, as resetProgress needs.
    if (elapsedSeconds < 0 || elapsedSeconds > totalSeconds)
        return;
    passed.clear();
    // The first point goes in up front, so last() below has a value even when count comes out as
    // 0.
    passed.append(track.first());
    total = totalSeconds;
    if (elapsedSeconds != 0 && totalSeconds != 0) {
        const long long n = track.size();
        // The product is taken in long long so that it does not overflow int. With the 56 points
        // of the straight track, 60 of 240 seconds give 14: the last point passed is track[13] at
        // x 260, so knobX is 240 and filledWidth 190.
        const int count = static_cast<int>(n * elapsedSeconds / totalSeconds);
        for (int i = 0; i < count && i < track.size(); ++i)
            passed.append(track.at(i));
        elapsed = elapsedSeconds;
        const QPoint p = passed.last();
        knobX = p.x() - 20;
        knobY = p.y() - 20;
        // 70 is where paintEvent starts the bar, so the filled part ends under the middle of the
        // knob.
        filledWidth = p.x() - 70;
    } else {
        knobX = track.first().x() - 20;
        knobY = track.first().y() - 20;
    }
    update();
}

void ColorSlider::resetProgress()
{
    elapsed = 0;
    total = 0;
    setProgress(0, 0);
    // setProgress(0, 0) does not touch the width, so it is cleared here; update() only schedules
    // the painting, so this is still in time.
    filledWidth = 0;
}

void ColorSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!background_.isNull())
        painter.drawPixmap(0, 0, 800, 120, background_);
    // Qt reads a source width of 0 as the rest of the picture, so without the first test an empty
    // bar would be drawn full.
    if (filledWidth >= 1 && !barPicture.isNull())
        painter.drawPixmap(70, 26, barPicture, 0, 0, filledWidth, 56);
    if (!knob_.isNull())
        painter.drawPixmap(knobX, knobY, 40, 40, knob_);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(20);
    font.setBold(true);
    font.setItalic(true);
    painter.setFont(font);
    painter.save();
    // Moving the origin first makes the text turn about its own top left corner; restore() then
    // undoes both steps before the total is drawn.
    painter.translate(18, 60);
    painter.rotate(-24);
    painter.drawText(QRect(0, 0, 80, 40), Qt::AlignLeft | Qt::AlignVCenter, timeText(elapsed));
    painter.restore();
    painter.save();
    painter.translate(720, 30);
    painter.rotate(24);
    painter.drawText(QRect(0, 0, 80, 40), Qt::AlignLeft | Qt::AlignVCenter, timeText(total));
    painter.restore();
}

PlaySlider::PlaySlider(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    resize(800, 120);
    background_ = boardPixmap(QStringLiteral("/root/image/playbackground.png"));
}

void PlaySlider::resetFirstColour()
{
    firstColour[0] = firstColour[1] = firstColour[2] = 154;
    update();
}

void PlaySlider::resetSecondColour()
{
    secondColour[0] = 128;
    secondColour[1] = secondColour[2] = 255;
    update();
}

void PlaySlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setBrush(QColor(154, 154, 154, 0));
    painter.setPen(Qt::white);
}
