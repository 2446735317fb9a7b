// A text that moves back and forth 3 pixels a second on the shared
// one-second timer and rests 11 seconds at each end.
#pragma once

#include <QFont>
#include <QWidget>

class QTimer;

class NewTicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    // tick: the timer that drives it (the shared one-second timer).
    explicit NewTicker(QWidget* parent = nullptr, QTimer* tick = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void start() { running_ = true; }
    void centre();
    void setBackground(int r, int g, int b);
    void setColour(int r, int g, int b);
    void setDrawFont(const QString& family, int pixelSize);

    int offset() const { return offset_; }
    bool isForward() const { return forward_; }
    int textWidth() const { return textWidth_; }
    // The width the text scrolls within (0 unless set).
    void setVisibleWidth(int width) { visibleWidth_ = width; }

public slots:
    void timeoutchange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int textWidth_ = 0;
    int offset_ = 0;
    bool forward_ = true;
    int dwell_ = 0;
    bool running_ = false;
    int brush_[3] = {0, 0, 0};
    int colour_[3] = {255, 255, 255};
    QFont font_;
    int visibleWidth_ = 0;
};
