// The user's device settings: program-wide values read from and written to
// "/root/zelk/setting.conf" (the playback service reads its digitout line
// and the board's scripts read the file, so keys, order and format stay
// exactly as they are), and the LCD backlight. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

extern uint8_t settingAutoplay;
extern int settingLight;          // 1..4, 100 = never set
extern int autoShutdownHours;
extern int autoBacklightHours;
extern uint8_t settingDhcp;
extern QString settingIp;
extern QString settingNetmask;
extern QString settingGateway;
extern int settingVolume;
extern int settingLanguage;       // 0 Chinese, 1 English, 2 Japanese, 3 Korean
extern int settingDigitOut;
extern uint8_t settingExternalClock;
extern uint8_t preferWired;
extern uint8_t preferWireless;
extern int powerOffCountdown;     // seconds
extern int backlightOffCountdown; // seconds

extern QStringList wifiScanList;
extern QStringList savedSsids;
extern QStringList savedPasswords;
extern QStringList chineseLabels;
extern QStringList englishLabels;
extern QStringList japaneseLabels;
extern QStringList koreanLabels;

// The play mode lives with the now-playing screen; it hands its getter and
// setter here. Until then (and after empty functions) a value of this
// module's own serves.
void setPlayModeAccess(std::function<int()> get, std::function<void(int)> set);
int settingsPlayMode();
// Sets the play mode through the same store.
void setSettingsPlayMode(int mode);

// Hours as seconds, clamped to the int range.
int hoursToSeconds(int hours);

// Puts every value back to its program-start value (tests).
void resetSettingsToDefaults();

// The file's 14 lines from the values.
QByteArray settingsFileText();
// Sets the values from a file's text (the reading rules of loadSettings).
void applySettingsText(const QByteArray& text);

// Reads the settings file into the values, writes the static-address line
// and applies the backlight. Returns 0, or -1 when the file cannot be read
// (the values are then left as they are).
[[nodiscard]] int loadSettings();
// Replaces the settings file with the values (a new file renamed over the
// old one). Returns 0, or a negative code with the reason logged; the old
// file is then left whole.
[[nodiscard]] int saveSettings();
// LCD brightness for level 0..4 (0, 50, 100, 200, 350). Returns 0 when
// written, 1 for another level (nothing written), -1 when the write failed.
int setBacklight(int level);

// The files, under BOARD_ROOT.
QString settingsFilePath();
QString backlightFilePath();
