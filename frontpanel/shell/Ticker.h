// A one-line text that scrolls left when started: screens put it over a
// label whose text is wider than the label.
#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>

class Ticker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit Ticker(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // Scrolling on: the 60 ms step timer runs from here until stop().
    void start();
    void stop();
    bool isRunning() const { return running_; }
    bool stepTimerActive() const { return stepTimer_.isActive(); }
    int offset() const { return offset_; }
    // Width of the text in the widget's font.
    int textWidth() const;
    QSize sizeHint() const override;

    void setDrawFont(const QString& family, int pixelSize);
    void setFirstColour();
    void setSecondColour();

public slots:
    // One step (every 60 ms).
    void timeoutchange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool running_ = false;
    QTimer stepTimer_;
    QString text_;
    QString secondText_;
    int offset_ = 0;
    int firstColour_[3] = {154, 154, 154};
    int secondColour_[3] = {128, 255, 255};
    QFont font_;
};
