/*
 * Drives a scrolling settings menu in which a cursor pair decides what is on screen: currentRow
 * minus visibleRow is the list index of the top label, and five fixed labels show the rows from
 * there on. Names and values are stored mostly as Chinese texts and translated only when drawn, so
 * a language change needs no rebuild. Key presses enter through moveCursor and changeValue; the
 * latter edits the shared global settings, updates the stored text and redraws. The Wi-Fi part is
 * separate from the rows: it runs a scan script, reads the list it left and matches saved networks
 * against it.
 */
#include "Settings.h"

#include "BacklightPopups.h"
#include "BoardImage.h"
#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "ScreenLook.h"
#include "Translate.h"
#include "WifiConfig.h"

#include <QDebug>
#include <QFile>
#include <QLabel>

namespace {

const char* const kSelectedStyle = "QLabel{background:rgb(154,154,154)};";

// Entry of the label table's Chinese column that names the interface language.
constexpr int kLanguageLabelRow = 43;

// Zero hours means the function is off and shows the given text; other values show as a number
// with a suffix, so 3 gives "3h".
QString hoursText(int hours, const char* never)
{
    return hours == 0 ? QString::fromUtf8(never) : QString::number(hours) + QLatin1Char('h');
}

QString onOffText(bool on)
{
    return QString::fromUtf8(on ? "开" : "关");
}

// The on/off text of the digital-output and external-clock rows: kept in
// Chinese where the label table has it, so the display rule shows it in the
// language of the moment (also after a later language change); else the
// English word.
QString switchText(bool on, const char* englishOff)
{
    const QString chinese = onOffText(on);
    if (chineseLabels.contains(chinese))
        return chinese;
    return translateText(chinese, on ? QStringLiteral("on") : QLatin1String(englishOff));
}

// Expects low <= high. A step past either end stays at that end instead of wrapping: with 0..4, 4
// + 1 gives 4.
int clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// The play-mode row steps 3 -> 2 -> 0 -> 1 -> 3 whichever way it is pushed;
// a mode outside 0..3 stays as it is.
int nextPlayMode(int mode)
{
    switch (mode) {
    case 3: return 2;
    case 2: return 0;
    case 0: return 1;
    case 1: return 3;
    default: return mode;
    }
}

} // namespace

Settings::Settings(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("Settings"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    setScreenBackground(this, QStringLiteral("/root/image/black.png"));

    // Stacked lowest, so the rows draw over it.
    highlightBar = new QLabel(this);
    highlightBar->setObjectName(QStringLiteral("labelticker"));

    // Only the first five names and their heights stand here. Scrolling never moves these labels;
    // it changes the texts they show.
    static const struct {
        const char* name;
        int y;
    } kNameLabels[kVisibleRows] = {
        {"开机播放", 96}, {"背光亮度", 161}, {"播放设置", 227}, {"自动关机时间", 292}, {"背光时间", 357}};
    static const char* const kValueNames[kVisibleRows] = {"pixlabel", "pixlabel_2", "pixlabel_3",
                                                          "pixlabel_4", "pixlabel_5"};
    static const char* const kNameNames[kVisibleRows] = {"label", "label2", "label3", "label4",
                                                         "label5"};
    const QFont rowFont = screenFont(QStringLiteral("msyh"), 40);
    for (int i = 0; i < kVisibleRows; ++i) {
        auto* name = new QLabel(QString::fromUtf8(kNameLabels[i].name), this);
        name->setObjectName(QLatin1String(kNameNames[i]));
        name->setGeometry(30, kNameLabels[i].y, 800, 45);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        value->setObjectName(QLatin1String(kValueNames[i]));
        // The play-mode value is wider: its texts are the longest.
        if (i == 2) {
            value->setGeometry(469, kNameLabels[i].y, 301, 42);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        } else {
            value->setGeometry(559, kNameLabels[i].y, 211, 42);
            value->setAlignment(Qt::AlignRight | Qt::AlignBottom);
        }
        // Plain text keeps QLabel from guessing that a string is rich text and interpreting markup
        // in it.
        for (QLabel* label : {name, value}) {
            label->setFont(rowFont);
            label->setTextFormat(Qt::PlainText);
            setWhiteText(label);
        }
        // Appended top to bottom, so the list index equals the visible row that the highlight and
        // refreshLabels use.
        rowNameLabels.append(name);
        rowValueLabels.append(value);
    }

    titleLabel = new QLabel(QString::fromUtf8("系统设置"), this);
    titleLabel->setObjectName(QStringLiteral("label_3"));
    titleLabel->setGeometry(110, 30, 660, 42);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setFont(rowFont);
    setWhiteText(titleLabel);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("label_2"));
    icon->setGeometry(29, 24, 52, 52);
    icon->setPixmap(boardPixmap(QStringLiteral("/root/image/settings.png")));

    // The first five names come from the labels just built, the next ten from the list below. The
    // order must follow the Row enum, because a row number is used directly as the index into
    // rowNames.
    for (QLabel* label : rowNameLabels)
        rowNames.append(label->text());
    // Translated now, before the settings are read: the stored names are the
    // Chinese texts where the label table has them.
    rowNames << translateText(QString::fromUtf8("语言"), QStringLiteral("Language"))
             << translateText(QString::fromUtf8("网络设置"), QStringLiteral("Network"))
             << translateText(QString::fromUtf8("数字输出自适应"), QStringLiteral("Auto transcode"))
             << translateText(QString::fromUtf8("外部时钟"), QStringLiteral("External clock"))
             << translateText(QString::fromUtf8("格式化硬盘"), QStringLiteral("Format disk"))
             << translateText(QString::fromUtf8("检查更新"), QStringLiteral("Firmware Update"))
             << translateText(QString::fromUtf8("清除数据库"), QStringLiteral("Reset database"))
             << translateText(QString::fromUtf8("恢复出厂设置"), QStringLiteral("Reset to default"))
             << translateText(QString::fromUtf8("关于本机"), QStringLiteral("System info"))
             << translateText(QString::fromUtf8("系统服务状态"), QStringLiteral("System service status"));

    // An unreadable file leaves the program-start values; the value column
    // is built from whatever the values hold, so every row has its text.
    if (loadSettings() != 0)
        qWarning("settings file not read, the settings menu shows the defaults");
    // Has to come after loadSettings, since the texts are a snapshot of the globals, and before
    // showVisibleRows, which only reads the snapshot.
    rebuildValues();
    showVisibleRows();

    connectThread = new wifiConnectThread(this);
    if (preferWireless)
        connectThread->start(QThread::InheritPriority);

    qDebug("setform init over");
    // Runs after the settings are loaded, so the stored choice is applied at start and not just
    // when the row is changed.
    applyExternalClock();
}

// The thread is a child object, deleted by the QObject base after this body. Destroying a QThread
// that still runs aborts the program, so its end is awaited first. Nothing here asks it to stop,
// so this blocks for as long as its work takes; a thread that was never started returns at once.
Settings::~Settings()
{
    if (connectThread != nullptr)
        connectThread->wait();
}

// Computes the text from the globals alone, without touching the widgets. Rows that hold no value,
// such as the network and action rows, give an empty string, which keeps rowValues at one entry
// per row.
QString Settings::valueText(int row)
{
    switch (row) {
    case RowAutoplay: return onOffText(settingAutoplay != 0);
    case RowBacklight: return QString::number(settingLight);
    case RowPlayMode: {
        static const char* const kModes[] = {"全部循环", "随机播放", "单曲循环", "顺序播放"};
        const int mode = settingsPlayMode();
        // A stored mode outside 0..3 has no name; its number shows instead.
        return mode >= 0 && mode <= 3 ? QString::fromUtf8(kModes[mode]) : QString::number(mode);
    }
    case RowAutoShutdown: return hoursText(autoShutdownHours, "不关机");
    case RowAutoBacklight: return hoursText(autoBacklightHours, "常亮");
    // A label table without this entry leaves the row empty.
    case RowLanguage: return chineseLabels.value(kLanguageLabelRow);
    // Only 1 counts as on here, while the autoplay and clock rows take any nonzero value as on.
    // changeValue tests this setting the same way.
    case RowDigitOut: return onOffText(settingDigitOut == 1);
    case RowExternalClock: return switchText(settingExternalClock != 0, "off");
    default: return QString();
    }
}

// Replaces the stored texts only. The labels keep their old content until showVisibleRows or
// refreshLabels runs.
void Settings::rebuildValues()
{
    rowValues.clear();
    for (int row = 0; row < kRowCount; ++row)
        rowValues.append(valueText(row));
}

// Writes the stored texts first and translates them afterwards. refreshLabels skips texts missing
// from the label table, so without the first pass a label would keep the text of the row it showed
// before scrolling.
void Settings::showVisibleRows()
{
    const int top = currentRow - visibleRow;
    for (int i = 0; i < kVisibleRows; ++i) {
        rowNameLabels[i]->setText(rowNames.value(top + i));
        rowValueLabels[i]->setText(rowValues.value(top + i));
    }
    // The bar follows the name label of the selected row: it starts 10 pixels above it and is 62
    // high, so for the first row at y 96 it covers 86 to 147.
    highlightBar->setGeometry(0, rowNameLabels[visibleRow]->y() - 10, 800, 62);
    highlightBar->setStyleSheet(QLatin1String(kSelectedStyle));
    refreshLabels();
}

// Moves both indexes by the same step and then limits the visible one to 0..4. While the highlight
// is inside the window the top index stays put; at an edge the highlight stops and the list
// scrolls. From row 4 at position 4, Down gives row 5 at position 4, so the top index goes from 0
// to 1.
void Settings::moveCursor(int delta)
{
    visibleRow += delta;
    currentRow += delta;
    if (visibleRow <= 0)
        visibleRow = 0;
    else if (visibleRow > 3)
        visibleRow = 4;
    qDebug("settings row %d, visible row %d", currentRow, visibleRow);
    // Wrapping resets both indexes together. Down from row 14 shows rows 0 to 4 with the highlight
    // on top; Up from row 0 shows rows 10 to 14 with it at the bottom.
    if (currentRow > kRowCount - 1) {
        currentRow = 0;
        visibleRow = 0;
    } else if (currentRow < 0) {
        currentRow = kRowCount - 1;
        visibleRow = kVisibleRows - 1;
    }
    // A jump of more than one row keeps the visible window inside the list.
    if (currentRow - visibleRow > kRowCount - kVisibleRows)
        visibleRow = currentRow - (kRowCount - kVisibleRows);
    // With the check above this holds the top index between 0 and 10, so the five labels always
    // have real rows to show.
    if (currentRow < visibleRow)
        visibleRow = currentRow;
    showVisibleRows();
}

// Writes to the label under the highlight, so row must be currentRow; another row would put its
// text on the wrong line. The text appears untranslated until changeValue calls refreshLabels.
void Settings::setRowValue(int row, const QString& text)
{
    rowValues[row] = text;
    rowValueLabels[visibleRow]->setText(text);
}

// Switches and the play mode ignore the sign of delta, so Left and Right do the same there; the
// numeric rows stop at their ends. Each case updates the global first, because the new text is
// then derived from it.
void Settings::changeValue(int delta)
{
    qDebug("setFrom %d %d", currentRow, visibleRow);
    switch (currentRow) {
    case RowAutoplay:
        settingAutoplay = settingAutoplay ? 0 : 1;
        setRowValue(currentRow, valueText(currentRow));
        break;
    case RowBacklight: {
        // 100 (never set) lands on 4 either way.
        int level = settingLight + delta;
        // Levels are held to 1..4 without wrapping: 1 - 1 gives 1 and 4 + 1 gives 4.
        if (level <= 1)
            level = 1;
        else if (level > 3)
            level = 4;
        settingLight = level;
        setBacklight(level);
        setRowValue(currentRow, valueText(currentRow));
        break;
    }
    case RowPlayMode: {
        const int mode = settingsPlayMode();
        // An unknown mode is left alone, so the number shown for it stays.
        if (mode < 0 || mode > 3)
            break;
        setSettingsPlayMode(nextPlayMode(mode));
        setRowValue(currentRow, valueText(currentRow));
        break;
    }
    case RowAutoShutdown:
        autoShutdownHours = clamp(autoShutdownHours + delta, 0, 4);
        // The countdown is set anew from the chosen hours with each press, even when the value was
        // already at its limit and did not change.
        powerOffCountdown = hoursToSeconds(autoShutdownHours);
        setRowValue(currentRow, valueText(currentRow));
        break;
    case RowAutoBacklight:
        autoBacklightHours = clamp(autoBacklightHours + delta, 0, 4);
        backlightOffCountdown = hoursToSeconds(autoBacklightHours);
        setRowValue(currentRow, valueText(currentRow));
        break;
    case RowLanguage:
        // The stored text of this row is the same table entry for every language. What changes on
        // screen is its translation, which the refreshLabels call at the end looks up with the new
        // settingLanguage.
        settingLanguage = clamp(settingLanguage + delta, 0, 3);
        setRowValue(currentRow, valueText(currentRow));
        break;
    case RowDigitOut:
        // Any value other than 1 reads as off, so the first press turns it into 1.
        settingDigitOut = settingDigitOut == 1 ? 0 : 1;
        setRowValue(currentRow, switchText(settingDigitOut == 1, "Off"));
        onDigitalOutputChanged(settingDigitOut);
        break;
    case RowExternalClock:
        settingExternalClock = settingExternalClock ? 0 : 1;
        setRowValue(currentRow, switchText(settingExternalClock != 0, "Off"));
        applyExternalClock();
        break;
    default:
        // The network row and the action rows change nothing here.
        break;
    }
    // Needed for every row, since setRowValue leaves the raw stored text on the label. After a
    // language change it also redraws the other visible rows and the title.
    refreshLabels();
}

// Looks up the stored texts and not what the labels show: a label may already hold a translation,
// which the table of Chinese texts would not find.
void Settings::refreshLabels()
{
    const int top = currentRow - visibleRow;
    for (int i = 0; i < kVisibleRows; ++i) {
        const QString name = rowNames.value(top + i);
        const QString value = rowValues.value(top + i);
        // An empty text is given -1 without a search, so it cannot match a blank entry of the
        // table.
        const int nameIndex = name.isEmpty() ? -1 : chineseLabels.indexOf(name);
        const int valueIndex = value.isEmpty() ? -1 : chineseLabels.indexOf(value);
        qDebug() << "settings labels" << settingLanguage << nameIndex << valueIndex << name << value;
        // Texts the table lacks (numbers, hours, texts already translated)
        // stay as they were set.
        if (nameIndex >= 0)
            rowNameLabels[i]->setText(translateText(name, name));
        if (valueIndex >= 0)
            rowValueLabels[i]->setText(translateText(value, value));
    }
    titleLabel->setText(translateText(QString::fromUtf8("系统设置"), QStringLiteral("System Settings")));
}

void Settings::scanWifiNetworks()
{
    qDebug("now get wifi list");
    CommandResult result;
    // The exit status is only logged. Whether the list is replaced depends on the result file
    // below, which is read even after a failed run.
    const int status = commandRunner().run(QStringLiteral("/bin/sh"),
                                           {boardPath(QStringLiteral("/root/wifiscanning.sh"))},
                                           CommandOptions(), &result);
    if (status != 0)
        qDebug("wifi scan script ended with %d", status);

    QFile file(boardPath(QStringLiteral("/run/shm/ssid1.list")));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("no wifi scan list, the previous list stays");
        return;
    }
    // Cleared only once the file is open, so the early return above keeps the previous list
    // intact.
    wifiScanList.clear();
    // The network in use goes to the top only when the wlan0 file exists and a name is known. With
    // "Home" in use and a file of "Cafe", "Home", "Bar", the list becomes "Home", "Cafe", "Bar".
    const bool inUseFirst = QFile::exists(boardPath(QStringLiteral("/run/shm/wlan0"))) &&
                            !currentSsid.isEmpty();
    if (inUseFirst) {
        qDebug() << "put into list" << currentSsid;
        wifiScanList.append(currentSsid);
    }
    // A scan lists a few dozen networks; a runaway file is cut.
    constexpr int kMaxNetworks = 512;
    constexpr qint64 kLineBytes = 1024;
    while (!file.atEnd() && wifiScanList.size() < kMaxNetworks) {
        // trimmed() removes the line end; with it left on, no name would equal currentSsid below.
        // The length limit bounds what one read takes into memory.
        const QString ssid = QString::fromUtf8(file.readLine(kLineBytes)).trimmed();
        // A blank line names no network.
        if (ssid.isEmpty())
            continue;
        // Already placed first. Other names that occur twice in the file stay twice in the list.
        if (inUseFirst && ssid == currentSsid)
            continue;
        wifiScanList.append(ssid);
    }
    file.close();
    qDebug() << "wifi list" << wifiScanList;
}

// Saved order decides, not scan order: the first saved network that appears anywhere in the scan
// wins. Without a match currentSsid and wifiPassword keep their values, and lastConnectSsid stays
// empty from the clearing at the start.
QStringList Settings::prepareAutoConnect()
{
    lastConnectSsid.clear();
    // Scans before currentSsid is changed below, because the scan uses it to place the network in
    // use first.
    scanWifiNetworks();
    QStringList ssids;
    QStringList passwords;
    if (readWifiConfig(&ssids, &passwords) < 0) {
        qDebug("no saved wifi networks");
        return QStringList();
    }
    savedSsids.append(ssids);
    savedPasswords.append(passwords);
    // Quotes are ignored on both sides of the comparison, so a saved name with quotes around it
    // matches the bare name in the scan. The arguments below still get the name as it was saved.
    auto unquoted = [](QString text) { return text.remove(QLatin1Char('"')); };
    for (int i = 0; i < ssids.size(); ++i) {
        const QString wanted = unquoted(ssids.at(i));
        bool found = false;
        for (const QString& scanned : qAsConst(wifiScanList)) {
            if (unquoted(scanned) == wanted) {
                found = true;
                break;
            }
        }
        if (!found)
            continue;
        const QString ssid = ssids.at(i);
        // value() gives an empty password when the password list is shorter than the name list,
        // where at() would be out of range.
        const QString password = passwords.value(i);
        // One argument each: an SSID or password is never read by a shell.
        const QStringList arguments = {boardPath(QStringLiteral("/root/setNetwork.sh")),
                                       QStringLiteral("wlan0"), QStringLiteral("eth0"), ssid,
                                       password};
        qDebug() << "connect " << ssid;
        // These globals are set before any connection is attempted; they name the chosen network,
        // not a connected one.
        lastConnectSsid = ssid;
        currentSsid = ssid;
        wifiPassword = password;
        return arguments;
    }
    qDebug("no saved wifi network in range");
    return QStringList();
}
