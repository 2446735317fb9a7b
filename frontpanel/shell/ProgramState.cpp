/*
 * Defines the shared globals with their start values and resets them on request. Each start value
 * is written twice, here at the definition and again in resetProgramState, so a change or a new
 * variable has to go into both places.
 */
#include "ProgramState.h"

QWidget* currentScreen = nullptr;
QWidget* previousScreen = nullptr;
bool playFormParked = false;
int parkedCountdown = 10;
int screenDark = 0;
std::atomic<int> pendingPlayEvent{-1};
std::atomic<bool> isPlaying{false};
QString playingUrl;
bool skipRequested = false;
bool shuttingDown = false;
bool dlnaMode = false;
int frontPanelLevel = 1;
bool digitalInputChosen = false;
QString currentPath = QStringLiteral("/storage");
QString collectPath = QStringLiteral("/collect");
QString audioCdName = QStringLiteral("audioCD");
QString dataCdName = QStringLiteral("dataCD");
QString currentRootName;
bool wiredLinkUp = false;
bool wifiLinkUp = false;
bool scanStarted = false;
QStringList storageDirs;
QStringList storageLabels;
QString folderTitle;
QList<ListData> folderEntries;

// Only the variables change: the screens the pointers named are not deleted, and no signal tells
// anyone of the reset. pendingPlayEvent goes to -1, not 0, since -1 means that no event is
// waiting.
void resetProgramState()
{
    currentScreen = nullptr;
    previousScreen = nullptr;
    playFormParked = false;
    parkedCountdown = 10;
    screenDark = 0;
    pendingPlayEvent = -1;
    isPlaying = false;
    playingUrl.clear();
    skipRequested = false;
    shuttingDown = false;
    dlnaMode = false;
    frontPanelLevel = 1;
    digitalInputChosen = false;
    currentPath = QStringLiteral("/storage");
    collectPath = QStringLiteral("/collect");
    audioCdName = QStringLiteral("audioCD");
    dataCdName = QStringLiteral("dataCD");
    currentRootName.clear();
    wiredLinkUp = false;
    wifiLinkUp = false;
    scanStarted = false;
    storageDirs.clear();
    storageLabels.clear();
    folderTitle.clear();
    folderEntries.clear();
}
