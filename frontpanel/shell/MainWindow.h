// The front panel's one main window: builds every screen once, owns the
// key-server link and the timers (status icons, idle countdowns, player
// events), keeps the current and previous screen, dispatches every key and
// runs the shutdown. GUI thread only, except OnEvent_QT (see there).
#pragma once

#include "BasicWidget.h"
#include "CommandRecord.h"

#include <QString>
#include <QStringList>

#include <functional>

class AboutForm;
class BackLight;
class BusyForm;
class ClDbForm;
class CollectThread;
class ConfirmServiceForm;
class DHCPSelectForm;
class DigInput;
class DigSelect;
class DiskUpdateForm;
class DLANFORM;
class BTFORM;
class FancySettingForm;
class FileThread;
class HELPFORM;
class IMAGEFORM;
class IPSettingForm;
class Loading;
class MessageForm;
class NetworkPreferForm;
class NetworkSettingForm;
class NewForm;
class NOSCREENFORM;
class PlayForm;
class QTimer;
class RecentForm;
class RestartupnpServer;
class SOCKETThread;
class ScandirThread;
class ServiceForm;
class Settings;
class WIFIConnectedForm;
class WIFIKeyboard;
class WIFIListForm;
class ZelkPlayForm;
class chkmountThread;
class collectForm;
class confirmForm;
class confirmNetworkForm;
class firstWin;
class mainForm;
class updateWin;
class volumnWin;
struct NowPlayingInfo;

class MainWindow : public BasicWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Qt key releases of every screen: Return, Escape/Backspace, Space and
    // the arrows become key codes; other keys are ignored.
    void keyToCommand(int qtKey) override;
    // Takes the first queued key-server record and dispatches it.
    void popCommand();
    // Dispatches one record (key, volume window, battery, help page).
    void processCommand(const CommandRecord& record);
    // The OK key's action on the current screen.
    void handleOkKey();

    // Player events: 0 started (info: the playing entry), 1 failed, 5 paused,
    // 6 resumed on the GUI thread; 2 finished (value 1: the front panel's own
    // request) from any thread. Only records the event; the next
    // checkplayevent tick acts on it.
    void OnEvent_QT(int code, const NowPlayingInfo* info);
    void OnEvent_QT(int code, int value);

    // Shutdown routine (mode 1 also shows the power-off picture and turns
    // the backlight off). The caller then ends the event loop with a status.
    void shutdownDevice(int mode);
    // shutdownDevice(mode), then QCoreApplication::exit(status).
    void exitWithStatus(int mode, int status);
    // 1 when a firmware update file "/run/shm/Z1_*.upd" is present (its
    // version kept in firmwareVersion), else 0.
    int findUpdateFile();
    // Leaves the now-playing screen for previousScreen when it is current.
    void leavePlayForm();
    void setPlayFormVolume(int volume);
    int playFormVolume();
    void setPlayFormMute(int flag);
    // What ends the event loop with a status (tests record it); empty: QCoreApplication::exit.
    using ExitHandler = std::function<void(int)>;
    static void setExitHandler(ExitHandler handler);
    // The pause after the kill script at shutdown (5 s on the board).
    static int shutdownPauseMs;
    // The IFF_RUNNING bit of the interface; 1 when no socket, 0 on failure.
    static int isLinkRunning(const char* interfaceName);
    // Battery picture of level 0..9 on every pop-up; other levels are ignored.
    void setBatteryLevel(int level);

    // Storage roots and device changes (GUI thread).
    // storageDirs := the folders (and links to folders) below the board folder, by name.
    void listSubDirs(const QString& folder);
    int previousRootCount = 0; // roots after the last rebuild
    // SIGUSR1, deferred to the GUI thread: roots from the mount list (none
    // without one but the audio CD and the shares), then the browser re-reads.
    void onDeviceChange();
    // The now-playing screen once its player client is ready: the last
    // playlist, and with autoplay the last played entry (busy: do not play).
    void restoreLastPlay(int ignored, bool busy);
    // Favourite key in the storage browser (on an audio CD: rips to
    // "/collect") and on the now-playing screen.
    void processListFormFavorite();
    void favouritePlayingEntry();

    SOCKETThread* socketThread() const { return socket_; }
    // Sends a message to the key server (logs a failure).
    void sendToKeyServer(const QByteArray& message);

    // Observes the screen operations the dispatcher calls ("mainForm::moveSelection -1").
    using DispatchObserver = std::function<void(const QString&)>;
    static void setDispatchObserver(DispatchObserver observer);

    // Screens, built once by initWidget and never deleted.
    mainForm* browser = nullptr;
    DigInput* digInput = nullptr;
    Settings* settings = nullptr;
    updateWin* updateWindow = nullptr;
    volumnWin* volumeWindow = nullptr;
    NewForm* radioForm = nullptr;
    DigSelect* digSelect = nullptr;
    DLANFORM* dlnaForm = nullptr;
    BTFORM* btForm = nullptr;
    NOSCREENFORM* noScreenForm = nullptr;
    IMAGEFORM* imageForm = nullptr;
    HELPFORM* helpForm = nullptr;
    NetworkSettingForm* networkSettingForm = nullptr;
    NetworkPreferForm* networkPreferForm = nullptr;
    DHCPSelectForm* dhcpSelectForm = nullptr;
    IPSettingForm* ipSettingForm = nullptr;
    FileThread* fileThread = nullptr;
    collectForm* favouritesForm = nullptr;
    RecentForm* recentForm = nullptr;
    WIFIConnectedForm* wifiConnectedForm = nullptr;
    ScandirThread* scandirThread = nullptr;
    CollectThread* collectThread = nullptr;
    WIFIListForm* wifiListForm = nullptr;
    WIFIKeyboard* wifiKeyboard = nullptr;
    confirmNetworkForm* networkConfirmForm = nullptr;
    chkmountThread* mountThread = nullptr;
    confirmForm* formatConfirmForm = nullptr;
    BusyForm* busyForm = nullptr;
    DiskUpdateForm* diskUpdateForm = nullptr;
    FancySettingForm* factoryResetForm = nullptr;
    ClDbForm* clearDbForm = nullptr;
    QTimer* statusTimer = nullptr;
    QTimer* spareTimer = nullptr;
    QTimer* spareTimer2 = nullptr;
    QTimer* playEventTimer = nullptr;
    ServiceForm* serviceForm = nullptr;
    ConfirmServiceForm* serviceConfirmForm = nullptr;
    MessageForm* messageForm = nullptr;
    bool firstHome = true;
    QString firmwareVersion;
    QStringList batteryPictures;

public slots:
    void getCommand();
    void login();
    void backtoSettings();
    void waitforsh();
    void dropControl();
    void shownetworksettingmainform();
    void hideplayForm();
    void showfirestwin();
    void changepixmap();
    void scanrootdir();
    void checkplayevent();
    void timeoutscanrootdir();
    void scanover();
    void updateRecentForm();
    void strattoplay();
    void cmover();
    void playformhide();
    void getdatacdlabel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void initWidget();
    void recordStart(const QString& url, int local);
    // Hides currentScreen directly, shows the screen through the window
    // stack and makes it current (previousScreen := the one it replaced).
    void bringForward(QWidget* screen);
    // Shows previousScreen (the home screen when there is none or it is the
    // now-playing screen) and makes it current.
    void showPrevious();
    // Hides currentScreen directly, shows the home screen directly.
    void goHome();
    void copyPowerOffPicture(const QString& framebuffer);
    void note(const QString& operation);
    void dispatchKey(const CommandRecord& record);
    void backKey();
    void upDownKey(const CommandRecord& record, int delta);
    void leftRightKey(int delta);
    void leaveDlnaMode();
    // DigSelect's input and the picture viewer's index, stepped by the arrows.
    void stepDigitalInput(int delta);
    void stepImage(int delta);
    // From the settings menu to one of its screens.
    void openFromSettings(QWidget* screen);
    void showPlayModeName();
    void pumpEvents();
    void formatDisk();

    bool firstMountCheck_ = true;
    bool dispatching_ = false;
    bool keyFromScreen_ = false; // a screen forwarded the key release coming up now

    SOCKETThread* socket_ = nullptr;
};

// The main window, null before it is built.
MainWindow* getMainWindow();
void setMainWindow(MainWindow* window);
// The now-playing screen (a ZelkPlayForm), null before it is built.
PlayForm* getPlayForm();
// Screens held program-wide instead of as members.
firstWin* getHomeScreen();
BackLight* getBackLight();
AboutForm* getAboutForm();
RestartupnpServer* getRestartupnpServer();
Loading* getLoading();
