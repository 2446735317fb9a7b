/*
 * Implements a password keyboard as a grid of 36 indexes, 12 to a row, where one index selects a
 * key's rectangle, its text and its function. The arrow operations only move highlightedKey, and
 * pressKey then acts on it using the current page's texts. Two large keys own two indexes each, so
 * the movement code steps over the second half and painting treats both as one. Each time the
 * widget is shown it starts again on the first page with an empty field. Connecting here means
 * recording the network in the shared Wi-Fi globals and the configuration file.
 */
#include "WIFIKeyboard.h"

#include "BoardImage.h"
#include "DeviceSettings.h"
#include "Form.h"
#include "ScreenLook.h"
#include "WifiConfig.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int kKeys = 36;
constexpr int kDeleteKey = 11;
constexpr int kBackKey = 12;
constexpr int kLettersSymbolsKey = 24;
constexpr int kPageKey = 0;

const char* const kPagePictures[4] = {"/root/image/keyboard1.png", "/root/image/keyboard2.png",
                                      "/root/image/keyboard3.png", "/root/image/keyboard4.png"};

// The connect key spans the last column of the two lower rows, hence two indexes, 23 = 12 + 11 and
// 35 = 24 + 11.
bool isConnectKey(int key)
{
    return key == 23 || key == 35;
}

// The characters of keys 1..10, 13..22, 25..28 and 31..34 of a page.
QStringList pageTexts(const char* const top[10], const char* const middle[10],
                      const char* const bottom[8], const char* wide)
{
    // All 36 slots are filled with empty strings first, so function keys have an entry too and
    // at(key) is valid for every key index.
    QStringList texts;
    for (int i = 0; i < kKeys; ++i)
        texts.append(QString());
    for (int i = 0; i < 10; ++i) {
        texts[1 + i] = QString::fromUtf8(top[i]);
        texts[13 + i] = QString::fromUtf8(middle[i]);
    }
    // The bottom row is split around the wide key: entries 0..3 go to keys 25..28 and entries 4..7
    // to 31..34.
    for (int i = 0; i < 4; ++i) {
        texts[25 + i] = QString::fromUtf8(bottom[i]);
        texts[31 + i] = QString::fromUtf8(bottom[4 + i]);
    }
    // Both halves of the wide key carry the same text, so it does not matter which one the
    // highlight came to.
    texts[29] = texts[30] = QString::fromUtf8(wide);
    return texts;
}

// What the key shows when the page picture is missing.
QString keyCaption(int page, int key, const QString& text)
{
    // Function keys have no text of their own in the page lists and get a caption here. The first
    // two pages are letters and the last two symbols, which is why page < 2 decides the captions
    // of keys 0 and 24.
    switch (key) {
    case 0: return page < 2 ? (page == 0 ? QStringLiteral("Aa") : QStringLiteral("aA"))
                            : QStringLiteral("1/2");
    case 11: return QStringLiteral("Del");
    case 12: return QStringLiteral("Esc");
    case 24: return page < 2 ? QStringLiteral("?123") : QStringLiteral("abc");
    case 23:
    case 35: return QStringLiteral("OK");
    case 29:
    case 30: return QStringLiteral("Space");
    default: return text;
    }
}

} // namespace

WIFIKeyboard::WIFIKeyboard(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("WIFIKeyboard"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);

    lineEdit = new QLineEdit(this);
    lineEdit->setGeometry(97, 133, 606, 42);
    lineEdit->setFont(panelFont(40));
    lineEdit->setStyleSheet(QStringLiteral("border:none;"));
    QPalette fieldPalette = lineEdit->palette();
    fieldPalette.setColor(QPalette::Active, QPalette::Text, Qt::white);
    fieldPalette.setColor(QPalette::Inactive, QPalette::Text, Qt::white);
    fieldPalette.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
    fieldPalette.setColor(QPalette::All, QPalette::Base, Qt::black);
    lineEdit->setPalette(fieldPalette);
    label_40 = makeLabel(this, 20, 70, 760, 42);
    label_40->setAlignment(Qt::AlignCenter);
    label_41 = makeLabel(this, 110, 30, 361, 40, QStringLiteral("网络设置"));
    QLabel* frame = makeLabel(this, 80, 125, 640, 60);
    frame->setStyleSheet(QStringLiteral("border:2px solid white;\n"));
    // Created after the line edit, the frame would be stacked above it; lowering it puts the field
    // on top.
    frame->lower();
    showPicture(makeLabel(this, 29, 24, 52, 52), QStringLiteral("/root/image/settings.png"));

    static const int xs[12] = {30, 92, 155, 217, 279, 341, 404, 466, 528, 590, 653, 715};
    static const int ys[3] = {208, 265, 322};
    // Column is key % 12 and row is key / 12: key 25 is column 1 of row 2, at (92, 322).
    for (int key = 0; key < kKeys; ++key)
        keyRects_.append(QRect(xs[key % 12], ys[key / 12], 55, 50));
    // The large keys replace two grid cells by one shared rectangle. 118 is the span from x 341 to
    // the end of the next column (404 + 55 - 341), and 107 the span of two rows (322 + 50 - 265).
    // paintEvent recognises these keys by exactly these two sizes, so change them together.
    keyRects_[29] = keyRects_[30] = QRect(341, 322, 118, 50);
    keyRects_[23] = keyRects_[35] = QRect(715, 265, 55, 107);

    static const char* const lowerTop[10] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"};
    static const char* const lowerMiddle[10] = {"a", "s", "d", "f", "g", "h", "j", "k", "l", ","};
    static const char* const lowerBottom[8] = {"z", "x", "c", "v", "b", "n", "m", "."};
    static const char* const upperTop[10] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    static const char* const upperMiddle[10] = {"A", "S", "D", "F", "G", "H", "J", "K", "L", ","};
    static const char* const upperBottom[8] = {"Z", "X", "C", "V", "B", "N", "M", "."};
    static const char* const digitTop[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    static const char* const symbolMiddle[10] = {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")"};
    static const char* const symbolBottom[8] = {"_", "-", "+", "=", ".", ",", "?", "/"};
    static const char* const moreTop[10] = {"`", "~", "[", "]", "{", "}", "\\", "|", "<", ">"};
    static const char* const moreMiddle[10] = {"'", "'", "\"", "\"", ";", ":", "€", "£", "•", "¥"};
    keyTexts_[0] = pageTexts(lowerTop, lowerMiddle, lowerBottom, " ");
    keyTexts_[1] = pageTexts(upperTop, upperMiddle, upperBottom, " ");
    keyTexts_[2] = pageTexts(digitTop, symbolMiddle, symbolBottom, " ");
    keyTexts_[3] = pageTexts(moreTop, moreMiddle, symbolBottom, "");

    // Events of the field now pass through eventFilter, which hands them to BasicWidget.
    lineEdit->installEventFilter(this);
    highlightedKey = 0;
    setPage(0);
    label_40->setFont(panelFont(40));
    label_41->setFont(panelFont(40));
}

QString WIFIKeyboard::keyText(int page, int key) const
{
    if (page < 0 || page > 3 || key < 0 || key >= kKeys)
        return QString();
    return keyTexts_[page].at(key);
}

// page must be 0..3, as it indexes the picture table unchecked; the callers pass 0 or a value from
// pressKey's tables. The highlight is not moved, so pressing the page key again switches back.
void WIFIKeyboard::setPage(int page)
{
    page_ = page;
    setWhiteScreen(this, QLatin1String(kPagePictures[page]));
    pagePictureMissing_ = boardPixmap(QLatin1String(kPagePictures[page])).isNull();
    update();
}

// Starting from 31 counts as starting from 30, so the step lands on 29, the wide key. Row starts
// wrap to the end: 0 goes to 11, while 12 and 24 both go to the connect key as 35.
void WIFIKeyboard::keyLeft()
{
    int key = highlightedKey == 31 ? 30 : highlightedKey;
    if (key == 12 || key == 24)
        key = 35;
    else if (key == 0)
        key = 11;
    else
        key = qMax(0, key - 1);
    highlightedKey = key;
    update();
}

// Leaving the wide key from 29 counts as leaving from 30, so one press reaches 31 instead of its
// other half. The connect key wraps to 24 from either index, since the highlight does not tell
// which of its two rows is meant.
void WIFIKeyboard::keyRight()
{
    int key = highlightedKey == 29 ? 30 : highlightedKey;
    if (key == 11)
        key = 0;
    else if (key == 23 || key == 35)
        key = 24;
    else
        key = qMin(35, key + 1);
    highlightedKey = key;
    update();
}

void WIFIKeyboard::keyUp()
{
    // From 35 a plain step up would give 23, the same key, with no visible move. Starting from 23
    // instead reaches key 11 in one press.
    const int key = highlightedKey == 35 ? 23 : highlightedKey;
    if (key <= 11)
        return;
    highlightedKey = key - 12;
    update();
}

// The bottom row stays put. Elsewhere a row is 12 indexes: 17 and 18 go to 29 and 30, both the
// wide key.
void WIFIKeyboard::keyDown()
{
    if (highlightedKey >= 24)
        return;
    highlightedKey = qMin(35, highlightedKey + 12);
    update();
}

void WIFIKeyboard::pressKey()
{
    const int key = highlightedKey;
    if (key == kDeleteKey) {
        qDebug("wifi keyboard: delete");
        backspace();
        return;
    }
    if (isConnectKey(key)) {
        qDebug("wifi keyboard: connect");
        // The result of the save is not used here; the Wi-Fi globals are updated even when writing
        // the file fails.
        requestConnect(currentSsid, lineEdit->text());
        return;
    }
    if (key == kBackKey)
        return; // the OK action leaves the keyboard
    if (key == kPageKey || key == kLettersSymbolsKey) {
        // Indexed by the current page. Key 0 swaps within a pair (0 and 1, 2 and 3); key 24 goes
        // from either letter page to 2 and from either symbol page to 0, so returning from symbols
        // always gives lower case.
        static const int pageKeyNext[4] = {1, 0, 3, 2};
        static const int switchKeyNext[4] = {2, 2, 0, 0};
        const int next = key == kPageKey ? pageKeyNext[page_] : switchKeyNext[page_];
        qDebug("wifi keyboard: page %d", next);
        setPage(next);
        return;
    }
    // Characters are added at the end of the text, wherever the field's cursor is. The wide key
    // comes through here like a letter.
    lineEdit->setText(lineEdit->text() + keyTexts_[page_].at(key));
}

void WIFIKeyboard::backspace()
{
    QString text = lineEdit->text();
    if (text.isEmpty())
        return;
    text.chop(1);
    lineEdit->setText(text);
}

// The array follows the language numbers 0..3. Any other number leaves the old text, which is
// still fitted.
void WIFIKeyboard::setPrompt()
{
    static const char* const prompts[4] = {"输入密码连接", "Enter password to connect",
                                           "接続パスワードを入力", "연결을 위해 암호를 입력하세요."};
    if (settingLanguage >= 0 && settingLanguage <= 3)
        label_40->setText(QString::fromUtf8(prompts[settingLanguage]) + currentSsid);
    fitPrompt();
}

// Goes back to the full size first; otherwise a short name shown after a long one would keep the
// small font.
void WIFIKeyboard::fitPrompt()
{
    // A long network name makes the prompt smaller rather than cut it off.
    label_40->setFont(panelFont(40));
    shrinkFontToFit(label_40, 16);
}

// Uses the Chinese wording in every language; when the keyboard is shown, setPrompt writes the
// text again for the chosen language.
void WIFIKeyboard::setNetworkName()
{
    label_40->setText(QStringLiteral("输入密码连接") + currentSsid);
    fitPrompt();
}

// The lists in memory are changed before the file is written, so they hold the new password even
// when a negative code is returned.
int WIFIKeyboard::saveWifiConfig(const QString& ssid, const QString& password)
{
    QString name = ssid;
    name.remove(QLatin1Char('"'));
    const int index = savedSsids.indexOf(name);
    if (index >= 0) {
        // Pads a password list that is shorter than the name list: for index 2 and one password,
        // two empty ones are added so that slot 2 exists.
        while (savedPasswords.size() <= index)
            savedPasswords.append(QString());
        savedPasswords[index] = password;
    } else {
        savedSsids.append(name);
        savedPasswords.append(password);
    }
    return writeWifiConfig(name, password);
}

int WIFIKeyboard::requestConnect(const QString& ssid, const QString& password)
{
    const int rc = saveWifiConfig(ssid, password);
    lastConnectSsid = ssid;
    // pressKey passes currentSsid itself as ssid, so this may be a self-assignment, which changes
    // nothing.
    currentSsid = ssid;
    wifiPassword = password;
    return rc;
}

// Everything from the last use is reset, above all the typed password. The title and prompt are
// rebuilt here because the language or currentSsid may have changed while the keyboard was hidden.
void WIFIKeyboard::showEvent(QShowEvent* event)
{
    highlightedKey = 0;
    setPage(0);
    lineEdit->clear();
    setTextByLanguage(label_41, "网络设置", "Network Settings", "ネットワーク設定", "네트워크 설정");
    shrinkFontToFit(label_41, 16);
    setPrompt();
    update();
    BasicWidget::showEvent(event);
}

void WIFIKeyboard::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so that the keys and the highlight end up over whatever it
    // draws.
    BasicWidget::paintEvent(event);
    QPainter painter(this);
    // Without the page picture the keys are drawn here, so the keyboard
    // stays usable.
    if (pagePictureMissing_) {
        painter.setFont(panelFont(22));
        for (int key = 0; key < kKeys; ++key) {
            if (key == 30 || key == 35)
                continue; // drawn with 29 and 23
            painter.setPen(QColor(120, 120, 120));
            // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width
            // and height; taking one off keeps it inside the key.
            painter.drawRect(keyRects_[key].adjusted(0, 0, -1, -1));
            painter.setPen(Qt::white);
            painter.drawText(keyRects_[key], Qt::AlignCenter,
                             keyCaption(page_, key, keyTexts_[page_].at(key)));
        }
    }
    const QRect area = keyRects_.value(highlightedKey);
    // The shape is told by size: width 118 is the wide key, height 107 the connect key, anything
    // else a normal one.
    const QString picture = area.width() == 118   ? QStringLiteral("/root/image/long.png")
                            : area.height() == 107 ? QStringLiteral("/root/image/height.png")
                                                   : QStringLiteral("/root/image/normal.png");
    const QPixmap highlight = boardPixmap(picture);
    if (!highlight.isNull()) {
        painter.drawPixmap(area, highlight);
    } else {
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(QColor(154, 154, 154, 120));
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
}

bool WIFIKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    return BasicWidget::eventFilter(watched, event);
}
