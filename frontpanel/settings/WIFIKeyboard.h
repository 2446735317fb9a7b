// The on-screen keyboard for a Wi-Fi password: 36 keys in three rows over
// four pages, a highlight moved by the arrow keys, OK types or acts. GUI
// thread only; the key dispatcher and the OK actions call the operations.
// Only function keys (page change, delete, connect) are logged: the typed
// characters would spell out the password.
#pragma once

#include "BasicWidget.h"

#include <QList>
#include <QRect>
#include <QStringList>

class QLabel;
class QLineEdit;

class WIFIKeyboard : public BasicWidget {
    Q_OBJECT
public:
    explicit WIFIKeyboard(QWidget* parent = nullptr);

    // Move the highlight (the bottom row's wide key is keys 29 and 30, the
    // connect key 23 and 35).
    void keyLeft();
    void keyRight();
    void keyUp();
    void keyDown();
    // Acts on the highlighted key: types its character, changes the page
    // (0, 24), deletes (11) or connects (23, 35). Key 12 is the OK action's.
    void pressKey();
    // Removes the last character of the password field.
    void backspace();
    // The prompt names currentSsid.
    void setNetworkName();
    // Stores the network (saveWifiConfig), then currentSsid and
    // lastConnectSsid := ssid, wifiPassword := password. Returns what
    // saveWifiConfig returned; the values are updated either way.
    int requestConnect(const QString& ssid, const QString& password);
    // Replaces or adds the network (without its quotes) in savedSsids and
    // savedPasswords and rewrites "/root/zelk/wificonfig" with it alone
    // (mode 0600). Returns 0, or the file writer's negative code.
    int saveWifiConfig(const QString& ssid, const QString& password);

    // The key's character on the page ("" for function keys).
    QString keyText(int page, int key) const;
    int currentPage() const { return page_; }
    QRect keyRect(int key) const { return keyRects_.value(key); }

    QLineEdit* lineEdit = nullptr; // the password field
    QLabel* label_40 = nullptr;    // prompt with the network name
    QLabel* label_41 = nullptr;    // title
    int highlightedKey = 0;        // index of the highlighted key, 0..35

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPage(int page);
    void setPrompt();
    void fitPrompt();

    QList<QRect> keyRects_;
    QStringList keyTexts_[4];
    int page_ = 0;
    bool pagePictureMissing_ = true; // the keys are then drawn in paintEvent
};
