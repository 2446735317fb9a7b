// Base of every screen but the home menu: forwards each released key to the
// key receiver (the main window) and adds four operations screens override.
#pragma once

#include <QWidget>

class BasicWidget : public QWidget {
    Q_OBJECT
public:
    explicit BasicWidget(QWidget* parent = nullptr);

    // Nothing calls it.
    virtual void reservedHook(int value);
    // The window stack calls it (GUI thread) when this screen is on top again.
    virtual void onResume();
    // Screens that build their controls late call it from their constructor.
    virtual void createControls();
    // Receives a Qt key code; the main window turns it into a command.
    virtual void keyToCommand(int qtKey);

    // The widget whose keyToCommand receives every key release of every
    // screen (the main window registers itself); null for none.
    static void setKeyReceiver(BasicWidget* receiver);
    static BasicWidget* keyReceiver();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
