// Program-wide state of the main window module that the dispatcher, the
// main window and the screens share. GUI thread only, except the two
// atomics, which the player client's worker thread may store.
#pragma once

#include "ListData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class QWidget;

extern QWidget* currentScreen;        // the screen that receives the keys
extern QWidget* previousScreen;       // where the now-playing screen returns
extern bool playFormParked;           // now-playing put aside while playing on
extern int parkedCountdown;           // seconds until a parked screen returns
extern int screenDark;                // 1 while the LCD backlight is off by key or timer
extern std::atomic<int> pendingPlayEvent; // -1 none, else the last player event code
extern std::atomic<bool> isPlaying;
extern QString playingUrl;            // URL whose playback last started
extern bool skipRequested;            // the next start event leaves the screens as they are
extern bool shuttingDown;
extern bool dlnaMode;
extern int frontPanelLevel;           // 0..3
extern bool digitalInputChosen;
extern QString currentPath;           // folder of the storage browser
extern QString collectPath;           // folder of the favourites screen
extern QString audioCdName;
extern QString dataCdName;
extern QString currentRootName;       // storage root entered last, or "collect"
extern bool wiredLinkUp;
extern bool wifiLinkUp;
extern bool scanStarted;              // a scan was started by the home key
extern QStringList storageDirs;       // storage root folder names
extern QStringList storageLabels;     // display label per root
extern QString folderTitle;           // header title of the folder on screen
extern QList<ListData> folderEntries; // entries of the folder on screen

// Puts every value above back to its start value (tests, start-up).
void resetProgramState();
