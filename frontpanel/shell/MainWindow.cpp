/*
 * Builds the program's one window and its screens, then ties timers, worker threads and the
 * key-server socket to the window's slots. The constructor starts the mount check, has initWidget
 * create the screens as hidden children with the home screen left showing, and makes the
 * connections last, because they need the screens. currentScreen and previousScreen, shared with
 * the player-event code, record where the person is and where showPrevious returns to. Slots that
 * change screens must keep currentScreen in step with what is visible. The destructor waits for
 * worker threads before the children are deleted, then resets the global pointers.
 */
#include "MainWindow.h"
#include "MainWindowScreens.h"

#include "AboutForm.h"
#include "AddressForms.h"
#include "BacklightPopups.h"
#include "ConfirmDialogs.h"
#include "Loading.h"
#include "MediaDb.h"
#include "MessageForm.h"
#include "MountThreads.h"
#include "NetworkForms.h"
#include "NewForm.h"
#include "NoticePopups.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "ScandirThread.h"
#include "ServiceForm.h"
#include "Settings.h"
#include "SharedTimer.h"
#include "SocketThread.h"
#include "Translate.h"
#include "WIFIKeyboard.h"
#include "WifiForms.h"
#include "WindowStack.h"
#include "ZelkPlayForm.h"
#include "collectForm.h"
#include "firstWin.h"
#include "mainForm.h"
#include "updateWin.h"
#include "volumnWin.h"

#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "Gpio.h"
#include "KeyServerMessages.h"
#include "StatusIcons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QDebug>
#include <QFile>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// These two have external linkage because the event and tick code names them directly; the
// pointers in the unnamed namespace below are reached through their getters.
ZelkPlayForm* gPlayForm = nullptr;
firstWin* gHomeScreen = nullptr;

namespace {
// None of these pointers owns its object. The screens are Qt children of the window, so
// ~MainWindow resets the pointers and deletes nothing itself.
MainWindow* gMainWindow = nullptr;
BackLight* gBackLight = nullptr;
AboutForm* gAboutForm = nullptr;
RestartupnpServer* gRestartupnpServer = nullptr;
Loading* gLoading = nullptr;
} // namespace

MainWindow* getMainWindow() { return gMainWindow; }
void setMainWindow(MainWindow* window) { gMainWindow = window; }
// The conversion to the base PlayForm needs the complete ZelkPlayForm type, so its header must
// stay included here.
PlayForm* getPlayForm() { return gPlayForm; }
firstWin* getHomeScreen() { return gHomeScreen; }
BackLight* getBackLight() { return gBackLight; }
AboutForm* getAboutForm() { return gAboutForm; }
RestartupnpServer* getRestartupnpServer() { return gRestartupnpServer; }
Loading* getLoading() { return gLoading; }

MainWindow::MainWindow(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    setPalette(palette);
    setAutoFillBackground(true);
    // The first window keeps the global pointer. A second one built while it lives would not
    // replace it, but would still become the key receiver below.
    if (gMainWindow == nullptr)
        gMainWindow = this;
    BasicWidget::setKeyReceiver(this);

    socket_ = new SOCKETThread(this);
    loadLabelTable();
    currentPath = QStringLiteral("/storage");
    frontPanelLevel = 1;
    digitalInputChosen = false;

    mountThread = new chkmountThread(this);
    connect(mountThread, &chkmountThread::cmover, this, &MainWindow::cmover);
    gLoading = new Loading(this);
    gLoading->hide();
    // Handles events already waiting while no screen exists yet. cmover cannot arrive here, since
    // its thread starts on the next line.
    QCoreApplication::processEvents();
    mountThread->start();

    // cmover uses gMediaDb and the screens. A signal emitted on the worker thread is queued for
    // this thread, so nothing from here to the end of the constructor may process events.
    gMediaDb = new DB(this);
    initWidget();

    statusTimer = new QTimer(this);
    spareTimer = new QTimer(this);
    playEventTimer = new QTimer(this);
    // The one-second period is what makes the countdowns in login count seconds. Starting timers
    // before they are connected loses nothing, as timeouts are delivered from the event loop.
    sharedSecondTimer()->start(1000);
    statusTimer->start(2000);
    spareTimer2 = new QTimer(this);
    spareTimer2->start(2000);

    scandirThread = new ScandirThread(nullptr, this);
    // The list index is one less than the picture number: index 0 is batt1.png and index 9 is
    // batt10.png, so setBatteryLevel(3) shows batt4.png.
    for (int i = 1; i <= 10; ++i)
        batteryPictures.append(QStringLiteral("/root/image/batt%1.png").arg(i));
    // Opened this early only if the file already exists. The first cmover opens it again without
    // this test, after the storage roots have been scanned.
    if (QFile::exists(boardPath(QStringLiteral("/root/zelk/fenklocalmusic.db"))))
        gMediaDb->openLocalMusicDb(QStringLiteral("/root/zelk/fenklocalmusic.db"));

    connect(sharedSecondTimer(), &QTimer::timeout, this, &MainWindow::login);
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::changepixmap);
    // playstopped and hideplayform both hide the now-playing screen, but the slot for hideplayform
    // also parks it, so that login brings it back later.
    connect(gPlayForm, &PlayForm::playstopped, this, &MainWindow::hideplayForm);
    connect(socket_, &SOCKETThread::datarecved, this, &MainWindow::getCommand);
    connect(playEventTimer, &QTimer::timeout, this, &MainWindow::checkplayevent);
    connect(gPlayForm, &PlayForm::updaterecent, this, &MainWindow::updateRecentForm);
    connect(gPlayForm, &PlayForm::hideplayform, this, &MainWindow::playformhide);
    playEventTimer->start(1000);
    collectThread = new CollectThread(this);
}

// Sees the events of the window's direct children before they do. It consumes nothing itself; the
// result comes from the base class.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->parent() == this) {
        if (event->type() == QEvent::Show) {
            static_cast<QWidget*>(watched)->raise();
        } else if (event->type() == QEvent::KeyRelease && qobject_cast<BasicWidget*>(watched) != nullptr) {
            // The screen forwards this key itself; when the event then
            // comes up to the window it is not forwarded again.
            keyFromScreen_ = true;
            // Clears the flag once control is back in the event loop. Without this, a release that
            // the screen accepted and did not pass up would make the window swallow the next key.
            QTimer::singleShot(0, this, [this] { keyFromScreen_ = false; });
        }
    }
    return BasicWidget::eventFilter(watched, event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // The flag is used up by one release, so a key the screen has forwarded is not turned into a
    // command twice.
    if (keyFromScreen_) {
        keyFromScreen_ = false;
        return;
    }
    // A held key produces repeated releases marked as auto-repeat; skipping them leaves one
    // command, at the real release.
    if (!event->isAutoRepeat())
        keyToCommand(event->key());
}

MainWindow::~MainWindow()
{
    // Destroying a QThread that is still running aborts the program, and these threads are
    // children deleted right after this body. wait() has no time limit here, so each run must end
    // by itself; for a thread never started it returns at once.
    mountThread->wait();
    fileThread->wait();
    collectThread->wait();
    if (BasicWidget::keyReceiver() == this)
        BasicWidget::setKeyReceiver(nullptr);
    if (gMainWindow == this)
        gMainWindow = nullptr;
    // The screens are children and go with the window; so do the pointers to them.
    gPlayForm = nullptr;
    gHomeScreen = nullptr;
    gBackLight = nullptr;
    gAboutForm = nullptr;
    gRestartupnpServer = nullptr;
    gLoading = nullptr;
    // Cleared only when the database is this window's child and about to be deleted with it. One
    // with another parent stays valid, and so does its pointer.
    if (gMediaDb != nullptr && gMediaDb->parent() == this)
        gMediaDb = nullptr;
}

// Must run once, before anything uses a screen pointer. Each new screen is hidden straight away
// except the home screen. The filter loop has to stay last: findChildren sees just the children
// that exist by then, and a screen added after it would be neither raised on show nor checked for
// forwarded keys.
void MainWindow::initWidget()
{
    WindowStack* stack = WindowStack::instance();
    browser = new mainForm(this);
    stack->hideWindow(browser);
    digInput = new DigInput(this);
    stack->hideWindow(digInput);
    settings = new Settings(this);
    stack->hideWindow(settings);
    gBackLight = new BackLight(this);
    stack->hideWindow(gBackLight);
    gHomeScreen = new firstWin(this);
    gHomeScreen->setGeometry(0, 0, 800, 480);
    updateWindow = new updateWin(this);
    stack->hideWindow(updateWindow);
    gPlayForm = new ZelkPlayForm(this);
    gPlayForm->setOwner(this);
    stack->hideWindow(gPlayForm);
    volumeWindow = new volumnWin(this);
    stack->hideWindow(volumeWindow);
    gAboutForm = new AboutForm(this);
    stack->hideWindow(gAboutForm);
    gRestartupnpServer = new RestartupnpServer(this);
    stack->hideWindow(gRestartupnpServer);
    radioForm = new NewForm(this);
    stack->hideWindow(radioForm);
    digSelect = new DigSelect(this);
    stack->hideWindow(digSelect);
    dlnaForm = new DLANFORM(this);
    stack->hideWindow(dlnaForm);
    btForm = new BTFORM(this);
    stack->hideWindow(btForm);
    noScreenForm = new NOSCREENFORM(this);
    // The screens share the main window's one surface: left visible, the
    // screen-off picture would cover the home menu from the start.
    stack->hideWindow(noScreenForm);
    imageForm = new IMAGEFORM(this);
    stack->hideWindow(imageForm);
    helpForm = new HELPFORM(this);
    stack->hideWindow(helpForm);
    fileThread = new FileThread(this);
    networkSettingForm = new NetworkSettingForm(this);
    stack->hideWindow(networkSettingForm);
    networkPreferForm = new NetworkPreferForm(this);
    stack->hideWindow(networkPreferForm);
    dhcpSelectForm = new DHCPSelectForm(this);
    stack->hideWindow(dhcpSelectForm);
    ipSettingForm = new IPSettingForm(this);
    stack->hideWindow(ipSettingForm);
    favouritesForm = new collectForm(this);
    stack->hideWindow(favouritesForm);
    recentForm = new RecentForm(this);
    stack->hideWindow(recentForm);
    wifiConnectedForm = new WIFIConnectedForm(this);
    stack->hideWindow(wifiConnectedForm);
    wifiListForm = new WIFIListForm(this);
    stack->hideWindow(wifiListForm);
    wifiKeyboard = new WIFIKeyboard(this);
    stack->hideWindow(wifiKeyboard);
    formatConfirmForm = new confirmForm(this);
    stack->hideWindow(formatConfirmForm);
    busyForm = new BusyForm(this);
    stack->hideWindow(busyForm);
    factoryResetForm = new FancySettingForm(this);
    stack->hideWindow(factoryResetForm);
    clearDbForm = new ClDbForm(this);
    stack->hideWindow(clearDbForm);
    diskUpdateForm = new DiskUpdateForm(this);
    stack->hideWindow(diskUpdateForm);
    connect(fileThread, &FileThread::findover, this, &MainWindow::strattoplay);
    connect(settings, &Settings::enternetworksettings, this, &MainWindow::shownetworksettingmainform);
    // Agrees with the one screen left unhidden above. bringForward and goHome hide whatever
    // currentScreen names, so a wrong value here would leave the home screen showing underneath.
    currentScreen = gHomeScreen;
    serviceForm = new ServiceForm(this);
    stack->hideWindow(serviceForm);
    serviceConfirmForm = new ConfirmServiceForm(this);
    stack->hideWindow(serviceConfirmForm);
    messageForm = new MessageForm(this);
    stack->hideWindow(messageForm);
    networkConfirmForm = new confirmNetworkForm(this);
    stack->hideWindow(networkConfirmForm);
    // A screen shown comes to the front, as a window of its own would.
    for (QWidget* screen : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        screen->installEventFilter(this);
}

// --- screens and small slots ----------------------------------------------------

void MainWindow::leavePlayForm()
{
    // Does nothing when another screen is current, so callers need not check first.
    if (currentScreen != gPlayForm)
        return;
    WindowStack::instance()->hideWindow(gPlayForm);
    showPrevious();
}

void MainWindow::setPlayFormVolume(int volume)
{
    if (gPlayForm != nullptr)
        gPlayForm->setPlayerVolume(volume);
}

// Returns 0 before the screen is built, which a caller cannot tell from a volume of 0.
int MainWindow::playFormVolume()
{
    return gPlayForm != nullptr ? gPlayForm->playerVolume() : 0;
}

void MainWindow::setPlayFormMute(int flag)
{
    if (gPlayForm != nullptr)
        gPlayForm->setPlayerMute(flag);
}

int MainWindow::isLinkRunning(const char* interfaceName)
{
    // The datagram socket is just a handle for the ioctl; no packet is sent through it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("%s:%d Open socket error!\n", "mainwindow", __LINE__);
        return 1;
    }
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    // Copies at most IFNAMSIZ - 1 characters into the zeroed structure, so the name is always
    // terminated. With Linux's IFNAMSIZ of 16, a longer name is cut to 15 characters.
    std::strncpy(request.ifr_name, interfaceName, IFNAMSIZ - 1);
    int running = 0;
    // A failed query, such as for an interface that does not exist, leaves the result at 0.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0)
        running = (request.ifr_flags & IFF_RUNNING) != 0 ? 1 : 0;
    ::close(fd);
    return running;
}

void MainWindow::setBatteryLevel(int level)
{
    // The bound is the list's size, so adding pictures in the constructor widens the accepted
    // range without a change here.
    if (level < 0 || level >= batteryPictures.size()) {
        qDebug("battery level %d ignored", level);
        return;
    }
    const QString& picture = batteryPictures.at(level);
    qDebug() << "QT::------------------------------" << picture;
    // Reads a member of each screen named, so initWidget must have finished. An icon pointer may
    // be null and is then skipped.
    const QList<BatteryIcon*> icons = {
        digInput->batteryIcon,       gBackLight->batteryIcon,  updateWindow->batteryIcon,
        gPlayForm->batteryIcon,      volumeWindow->batteryIcon, gAboutForm->batteryIcon,
        gRestartupnpServer->batteryIcon, radioForm->batteryIcon, digSelect->batteryIcon,
        btForm->batteryIcon,         noScreenForm->batteryIcon, imageForm->batteryIcon,
        helpForm->batteryIcon};
    for (BatteryIcon* icon : icons) {
        if (icon != nullptr)
            icon->setPicture(picture);
    }
}

void MainWindow::sendToKeyServer(const QByteArray& message)
{
    // senddata reports success as 0. Callers get no result, so a failed send shows up in the log
    // alone.
    if (socket_->senddata(message) != 0)
        qWarning("key server message of %d bytes not sent", static_cast<int>(message.size()));
}

void MainWindow::backtoSettings()
{
    // The screen being left is not hidden here: eventFilter raises the settings screen over it
    // when it becomes visible. previousScreen keeps its value.
    WindowStack::instance()->showWindow(settings);
    currentScreen = settings;
}

void MainWindow::waitforsh() {}

void MainWindow::dropControl()
{
    sendToKeyServer(dropControlMessage());
}

void MainWindow::shownetworksettingmainform()
{
    WindowStack::instance()->showWindow(networkSettingForm);
    currentScreen = networkSettingForm;
}

void MainWindow::hideplayForm()
{
    // Does not set playFormParked, so this way of leaving does not by itself make login bring the
    // form back.
    WindowStack::instance()->hideWindow(gPlayForm);
    showPrevious();
}

void MainWindow::showfirestwin()
{
    // Works once per run: after the first call firstHome is false and later calls return at once.
    if (!firstHome)
        return;
    gHomeScreen->show();
    currentScreen = gHomeScreen;
    firstHome = false;
}

void MainWindow::updateRecentForm()
{
    recentForm->reloadList();
}

void MainWindow::strattoplay() {}

void MainWindow::cmover()
{
    // The first signal comes from the check started in the constructor. It refreshes the database,
    // scans the roots, opens the music database and refreshes again, with no change of screen.
    // Later signals take the path below, which opens the storage browser.
    if (firstMountCheck_) {
        firstMountCheck_ = false;
        gMediaDb->refresh();
        scanrootdir();
        gMediaDb->openLocalMusicDb(QStringLiteral("/root/zelk/fenklocalmusic.db"));
        gMediaDb->refresh();
        return;
    }
    WindowStack::instance()->showWindow(browser);
    browser->reloadList(0);
    currentScreen = browser;
    WindowStack::instance()->hideWindow(gLoading);
}

void MainWindow::playformhide()
{
    // Parks the form: login counts parkedCountdown down and then shows it again. The countdown is
    // not set here, so a value already at 0 brings the form back on the next tick. A start event
    // handled before that clears the flag.
    playFormParked = true;
    WindowStack::instance()->hideWindow(gPlayForm);
    showPrevious();
}
