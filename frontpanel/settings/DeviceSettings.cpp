/*
 * Holds the device settings as plain globals and converts them to and from a text file with one
 * "key value" line per setting. Loading reads the file, parses it into the globals and then
 * applies the backlight; saving builds the whole text from the globals and replaces the file. The
 * play mode is the exception: it is reached through a getter and setter that another module can
 * supply. There is no locking, so all access has to stay on one thread.
 */
#include "DeviceSettings.h"

#include "AtomicFile.h"
#include "CommandRunner.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

uint8_t settingAutoplay = 0;
// 100 lies outside the 0..4 that setBacklight accepts, so an unset level leaves the hardware
// brightness as it is.
int settingLight = 100;
int autoShutdownHours = 0;
int autoBacklightHours = 0;
uint8_t settingDhcp = 0;
QString settingIp;
QString settingNetmask;
QString settingGateway;
int settingVolume = 0;
int settingLanguage = 0;
int settingDigitOut = 0;
uint8_t settingExternalClock = 0;
// preferWired and preferWireless are kept as opposites; code that changes one must change the
// other.
uint8_t preferWired = 1;
uint8_t preferWireless = 0;
// Holds until an autoshutdown line is read, which replaces it with the hours turned into seconds.
int powerOffCountdown = 5000;
int backlightOffCountdown = 5000;

QStringList wifiScanList;
QStringList savedSsids;
QStringList savedPasswords;
QStringList chineseLabels;
QStringList englishLabels;
QStringList japaneseLabels;
QStringList koreanLabels;

namespace {

constexpr qint64 kMaxSettingsFileBytes = 1 << 20;

int ownPlayMode = 0;
// Working defaults, so the play mode can be read and set before any other module registers;
// calling an empty std::function would throw.
std::function<int()> playModeGet = [] { return ownPlayMode; };
std::function<void(int)> playModeSet = [](int mode) { ownPlayMode = mode; };

// A decimal integer with white space around it; anything else (or a number
// beyond int) is 0.
int parseNumber(const QByteArray& text, const char* key)
{
    // The value may come with white space, for instance the blank left after externalClock, so it
    // is trimmed first. Empty text gives 0 without a warning, while "12x" gives 0 with one.
    const QByteArray t = text.trimmed();
    bool ok = false;
    const int value = t.toInt(&ok, 10);
    if (!ok && !t.isEmpty())
        qWarning("setting %s: \"%s\" is not a number, taken as 0", key,
                 t.left(40).constData());
    return ok ? value : 0;
}

QByteArray withoutLineEnd(QByteArray value)
{
    // Lines are already split at the line feed, so in practice this drops the carriage return of a
    // file with CRLF ends.
    while (value.endsWith('\n') || value.endsWith('\r'))
        value.chop(1);
    return value;
}

// Strings are written as stored, but a line end inside one would break
// the one-setting-a-line format.
QByteArray oneLine(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\n', QByteArray());
    bytes.replace('\r', QByteArray());
    return bytes;
}

} // namespace

void setPlayModeAccess(std::function<int()> get, std::function<void(int)> set)
{
    // If either function is empty both are replaced, so that reading and writing never go to
    // different stores. The current mode is not copied from the old store to the new one.
    if (!get || !set) {
        get = [] { return ownPlayMode; };
        set = [](int mode) { ownPlayMode = mode; };
    }
    playModeGet = std::move(get);
    playModeSet = std::move(set);
}

int settingsPlayMode()
{
    return playModeGet();
}

void setSettingsPlayMode(int mode)
{
    playModeSet(mode);
}

int hoursToSeconds(int hours)
{
    // The product is formed in 64 bits, because int would overflow before the test. 2 hours give
    // 7200; 596523 hours give 2147482800 and still fit, while 596524 are clamped to INT_MAX.
    const long long seconds = static_cast<long long>(hours) * 3600;
    if (seconds > INT_MAX)
        return INT_MAX;
    if (seconds < INT_MIN)
        return INT_MIN;
    return static_cast<int>(seconds);
}

void resetSettingsToDefaults()
{
    // These values repeat the initialisers at the top and must be kept the same. The Wi-Fi and
    // label lists are not touched, and neither the settings file nor the backlight is written.
    settingAutoplay = 0;
    playModeSet(0);
    settingLight = 100;
    autoShutdownHours = 0;
    autoBacklightHours = 0;
    settingDhcp = 0;
    settingIp.clear();
    settingNetmask.clear();
    settingGateway.clear();
    settingVolume = 0;
    settingLanguage = 0;
    settingDigitOut = 0;
    settingExternalClock = 0;
    preferWired = 1;
    preferWireless = 0;
    powerOffCountdown = 5000;
    backlightOffCountdown = 5000;
}

// Builds the text in a fixed order that differs from the key order in applySettingsText; the
// reader does not depend on line order. An empty string still gets its line, with nothing after
// the separating blank.
QByteArray settingsFileText()
{
    QByteArray out;
    auto number = [&out](const char* key, int value) {
        out += key;
        out += ' ';
        out += QByteArray::number(value);
        out += '\n';
    };
    auto text = [&out](const char* key, const QString& value) {
        out += key;
        out += ' ';
        out += oneLine(value);
        out += '\n';
    };
    number("autoplay", settingAutoplay);
    number("playmode", settingsPlayMode());
    number("light", settingLight);
    number("autoshutdown", autoShutdownHours);
    number("dhcpFLAG", settingDhcp);
    text("ip", settingIp);
    text("netmask", settingNetmask);
    number("autobacklight", autoBacklightHours);
    number("volumn", settingVolume);
    number("language", settingLanguage);
    number("digitout", settingDigitOut);
    text("gateway", settingGateway);
    // The stored number is inverted: 0 means wired is preferred. preferWireless has no line of its
    // own, as the reader derives both flags from this one.
    out += preferWired ? "networkprrefer 0\n" : "networkprrefer 1\n";
    out += settingExternalClock ? "externalClock 1\n" : "externalClock 0\n";
    return out;
}

// Settings without a line in the text keep their present values, and lines that match no key are
// skipped. Nothing is applied to the hardware here.
void applySettingsText(const QByteArray& text)
{
    // Every line is tested against every key in this order; a key matches a
    // line that begins with it, and the key's last line wins.
    static const char* const keys[] = {
        "autoplay", "playmode", "light", "autoshutdown", "autobacklight", "dhcpFLAG", "ip",
        "netmask", "gateway", "volumn", "language", "networkprrefer", "digitout",
        "externalClock"};
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = withoutLineEnd(rawLine);
        for (const char* key : keys) {
            const int keyLength = static_cast<int>(std::strlen(key));
            // A prefix test only: no key in the table begins with another, so a line can match at
            // most one. A new key that starts with an existing one, or the reverse, would make one
            // line set two values.
            if (!line.startsWith(key))
                continue;
            // The value follows the key and one separating character
            // (externalClock: right after the key); a line that is just its
            // key has an empty value.
            const bool direct = std::strcmp(key, "externalClock") == 0;
            // For "light 3" the key is 5 long, so the value starts at offset 6 and is "3". For
            // "externalClock 1" it starts at 13 and is " 1", which parseNumber trims; this form
            // also accepts "externalClock1".
            const QByteArray value = line.mid(keyLength + (direct ? 0 : 1));
            const QByteArray k(key);
            if (k == "autoplay") {
                settingAutoplay = parseNumber(value, key) != 0 ? 1 : 0;
            } else if (k == "playmode") {
                playModeSet(parseNumber(value, key));
            } else if (k == "light") {
                const int level = parseNumber(value, key);
                // 0, negative and unreadable values all become 100, the "never set" mark. There is
                // no upper limit here; setBacklight refuses levels above 4.
                settingLight = level < 1 ? 100 : level;
            } else if (k == "autoshutdown") {
                autoShutdownHours = parseNumber(value, key);
                // The countdown is derived from the hours, so it is updated in the same step:
                // "autoshutdown 2" gives 7200.
                powerOffCountdown = hoursToSeconds(autoShutdownHours);
            } else if (k == "autobacklight") {
                autoBacklightHours = parseNumber(value, key);
            } else if (k == "dhcpFLAG") {
                settingDhcp = parseNumber(value, key) != 0 ? 1 : 0;
            } else if (k == "ip") {
                settingIp = QString::fromUtf8(value);
            } else if (k == "netmask") {
                settingNetmask = QString::fromUtf8(value);
            } else if (k == "gateway") {
                settingGateway = QString::fromUtf8(value);
            } else if (k == "volumn") {
                settingVolume = parseNumber(value, key);
            } else if (k == "language") {
                // Not checked against 0..3 here, so code that indexes by language must test the
                // range itself.
                settingLanguage = parseNumber(value, key);
            } else if (k == "networkprrefer") {
                const bool wired = parseNumber(value, key) == 0;
                preferWired = wired ? 1 : 0;
                preferWireless = wired ? 0 : 1;
            } else if (k == "digitout") {
                settingDigitOut = parseNumber(value, key);
            } else if (k == "externalClock") {
                settingExternalClock = parseNumber(value, key) != 0 ? 1 : 0;
            }
        }
    }
}

QString settingsFilePath()
{
    return boardPath(QStringLiteral("/root/zelk/setting.conf"));
}

QString backlightFilePath()
{
    return boardPath(QStringLiteral("/sys/devices/backlight.2/backlight/backlight.2/brightness"));
}

int loadSettings()
{
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "open file:" << file.fileName() << file.errorString();
        return -1;
    }
    if (file.size() > kMaxSettingsFileBytes)
        qWarning("settings file is %lld bytes, only the first %lld are read",
                 static_cast<long long>(file.size()), static_cast<long long>(kMaxSettingsFileBytes));
    // The read is capped at 1 MiB, so a damaged or huge file cannot use up memory; a longer one is
    // still parsed up to that point.
    const QByteArray text = file.read(kMaxSettingsFileBytes);
    file.close();
    applySettingsText(text);
    if (settingDhcp == 0)
        qDebug("ifconfig eth0 %s netmask%s", settingIp.toUtf8().constData(),
               settingNetmask.toUtf8().constData());
    // Has to follow the parsing, which sets settingLight. Its result is ignored, so a backlight
    // failure does not make the load fail.
    setBacklight(settingLight);
    return 0;
}

int saveSettings()
{
    qDebug("savesettings %s %s", settingIp.toUtf8().constData(),
           settingNetmask.toUtf8().constData());
    std::string error;
    const QByteArray text = settingsFileText();
    const int rc = WriteFileAtomic(settingsFilePath().toStdString(), text.toStdString(), 0644, &error);
    if (rc != 0) {
        qWarning("open failed: %s", error.c_str());
        // The code from WriteFileAtomic is passed on unchanged; the globals keep their values, so
        // the save can be tried again.
        return rc;
    }
    return 0;
}

int setBacklight(int level)
{
    qDebug("set back light: %d", level);
    static const int brightness[] = {0, 50, 100, 200, 350};
    // The table has five entries, so this check must come before the lookup. A level of 100 ends
    // here with 1.
    if (level < 0 || level > 4)
        return 1;
    const QByteArray value = QByteArray::number(brightness[level]) + '\n';
    const QByteArray path = QFile::encodeName(backlightFilePath());
    // Without O_CREAT a missing brightness file is an error and is not created as an ordinary
    // file.
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        qWarning("cannot open the backlight: %s", std::strerror(errno));
        return -1;
    }
    const ssize_t n = ::write(fd, value.constData(), static_cast<size_t>(value.size()));
    // Saved before close(), which may overwrite errno. The value only matters when write()
    // returned -1; a short write sets no error.
    const int err = errno;
    ::close(fd);
    if (n != value.size()) {
        qWarning("cannot set the backlight: %s", n < 0 ? std::strerror(err) : "short write");
        return -1;
    }
    return 0;
}
