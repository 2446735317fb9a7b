// The message window (title, message and a per-second countdown), the toast
// (a rounded one-line note that hides itself after a second) and their
// helpers. GUI thread only.
#pragma once

#include "BasicWidget.h"

#include <QPainterPath>

class QLabel;
class QTimer;

class MessageForm : public BasicWidget {
    Q_OBJECT
public:
    using Callback = void (*)(int, void*);

    explicit MessageForm(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& message);
    void setCountdown(int seconds);
    void setCallback(Callback callback, void* userData);
    void createControls() override;

    QString title() const { return title_; }
    QString message() const { return message_; }
    // The message label's text as shown (message and countdown).
    QString shownMessage() const;
    int countdown() const { return seconds_; }

public slots:
    void setVisible(bool visible) override;
    void onAutoHideTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int seconds_ = 5;
    int elapsed_ = 0;
    QString title_;
    QString message_;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
    QLabel* lblTitle_ = nullptr;
    QLabel* lblMessage_ = nullptr;
};

class AutoHideMessageWnd : public BasicWidget {
    Q_OBJECT
public:
    explicit AutoHideMessageWnd(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void createControls() override;

public slots:
    void onAutoHideTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The rounded grey shape it paints and is cut to.
    static QPainterPath outline();

    QTimer* timer_ = nullptr;
    QLabel* label_ = nullptr;
};

// 0 shown, -1 no main window or no message window, -2 already visible.
int showMessageWindow(const QString& title, const QString& message, int seconds);
// Shows the toast centred on the parent's size (as a screen position).
void showToastMessage(const QString& text, QWidget* parent);
// The toast window, null before the first toast.
AutoHideMessageWnd* toastWindow();
// Deletes the toast (program exit).
void destroyToastWindow();
