// The now-playing progress bar: a knob that travels along a curved track
// read from "/root/slider.txt", the filled part of the bar up to the knob,
// and the elapsed and total times in tilted text at both ends. GUI thread.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class ColorSlider : public QWidget {
    Q_OBJECT
public:
    explicit ColorSlider(QWidget* parent = nullptr);

    // Elapsed and total seconds; nothing when elapsed is negative or above total.
    void setProgress(int elapsedSeconds, int totalSeconds);
    void resetProgress();

    // The track points of a track file's text: one point per line, x the
    // first tab-separated field, y the last field minus 304. Lines that
    // give no number read as 0. Empty text gives no point.
    static QList<QPoint> parseTrack(const QByteArray& text);
    // The track the slider uses when the file is missing or empty: a
    // straight line along the bar.
    static QList<QPoint> straightTrack();
    // "%02d:%02d" of the seconds (minutes are not carried into hours).
    static QString timeText(int seconds);

    int knobX = 0;
    int knobY = 0;
    int filledWidth = 0;
    QList<QPoint> track;
    QList<QPoint> passed;
    int elapsed = 0;
    int total = 0;
    QPixmap barPicture;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background_;
    QPixmap knob_;
};

// A second progress bar, present but never created: two colours and
// painting that draws nothing.
class PlaySlider : public QWidget {
    Q_OBJECT
public:
    explicit PlaySlider(QWidget* parent = nullptr);
    void resetFirstColour();
    void resetSecondColour();

    int firstColour[3] = {154, 154, 154};
    int secondColour[3] = {128, 255, 255};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background_;
};
