#include "MainWindow.h"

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

namespace {
MainWindow* gMainWindow = nullptr;
ZelkPlayForm* gPlayForm = nullptr;
firstWin* gHomeScreen = nullptr;
BackLight* gBackLight = nullptr;
AboutForm* gAboutForm = nullptr;
RestartupnpServer* gRestartupnpServer = nullptr;
Loading* gLoading = nullptr;
} // namespace

MainWindow* getMainWindow() { return gMainWindow; }
void setMainWindow(MainWindow* window) { gMainWindow = window; }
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
    QCoreApplication::processEvents();
    mountThread->start();

    gMediaDb = new DB(this);
    initWidget();

    statusTimer = new QTimer(this);
    spareTimer = new QTimer(this);
    playEventTimer = new QTimer(this);
    sharedSecondTimer()->start(1000);
    statusTimer->start(2000);
    spareTimer2 = new QTimer(this);
    spareTimer2->start(2000);

    scandirThread = new ScandirThread(nullptr, this);
    for (int i = 1; i <= 10; ++i)
        batteryPictures.append(QStringLiteral("/root/image/batt%1.png").arg(i));
    if (QFile::exists(boardPath(QStringLiteral("/root/zelk/fenklocalmusic.db"))))
        gMediaDb->openLocalMusicDb(QStringLiteral("/root/zelk/fenklocalmusic.db"));

    connect(sharedSecondTimer(), &QTimer::timeout, this, &MainWindow::login);
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::changepixmap);
    connect(gPlayForm, &PlayForm::playstopped, this, &MainWindow::hideplayForm);
    connect(socket_, &SOCKETThread::datarecved, this, &MainWindow::getCommand);
    connect(playEventTimer, &QTimer::timeout, this, &MainWindow::checkplayevent);
    connect(gPlayForm, &PlayForm::updaterecent, this, &MainWindow::updateRecentForm);
    connect(gPlayForm, &PlayForm::hideplayform, this, &MainWindow::playformhide);
    playEventTimer->start(1000);
    collectThread = new CollectThread(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->parent() == this) {
        if (event->type() == QEvent::Show) {
            static_cast<QWidget*>(watched)->raise();
        } else if (event->type() == QEvent::KeyRelease && qobject_cast<BasicWidget*>(watched) != nullptr) {
            // The screen forwards this key itself; when the event then
            // comes up to the window it is not forwarded again.
            keyFromScreen_ = true;
            QTimer::singleShot(0, this, [this] { keyFromScreen_ = false; });
        }
    }
    return BasicWidget::eventFilter(watched, event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    if (keyFromScreen_) {
        keyFromScreen_ = false;
        return;
    }
    if (!event->isAutoRepeat())
        keyToCommand(event->key());
}

MainWindow::~MainWindow()
{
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
    if (gMediaDb != nullptr && gMediaDb->parent() == this)
        gMediaDb = nullptr;
}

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


int MainWindow::shutdownPauseMs = 5000;

namespace {
MainWindow::ExitHandler& exitHandlerSlot()
{
    static MainWindow::ExitHandler handler;
    return handler;
}

bool boardFileExists(const char* path)
{
    return QFile::exists(boardPath(QLatin1String(path)));
}

bool boardDirExists(const QString& path)
{
    return QDir(boardPath(path)).exists();
}
} // namespace

void MainWindow::setExitHandler(ExitHandler handler)
{
    exitHandlerSlot() = std::move(handler);
}

void MainWindow::exitWithStatus(int mode, int status)
{
    shutdownDevice(mode);
    if (exitHandlerSlot())
        exitHandlerSlot()(status);
    else
        QCoreApplication::exit(status);
}

// --- player events ---------------------------------------------------------

void MainWindow::OnEvent_QT(int code, const NowPlayingInfo* info)
{
    if (code != 0) {
        OnEvent_QT(code, 0);
        return;
    }
    printf("OnEvent_QT:(%d) \n", 0);
    const QString url = info != nullptr ? QString::fromUtf8(info->url) : QString();
    const int local = info != nullptr ? info->isLocal : 0;
    if (QThread::currentThread() != thread()) {
        // A start reported off the GUI thread: handed over in order.
        QMetaObject::invokeMethod(this, [this, url, local] { recordStart(url, local); },
                                  Qt::QueuedConnection);
        return;
    }
    recordStart(url, local);
}

void MainWindow::recordStart(const QString& url, int local)
{
    playingUrl = url;
    printf("STARTED %d local=[%d]\n", 0, local);
    fflush(stdout);
    pendingPlayEvent = 0;
    isPlaying = true;
}

void MainWindow::OnEvent_QT(int code, int value)
{
    if (code == 0) {
        OnEvent_QT(code, static_cast<const NowPlayingInfo*>(nullptr));
        return;
    }
    if (code == 2) {
        // Any thread: plain atomic stores only.
        printf("OnEvent_QT:(%d) \n", 0);
        if (value == 1) {
            qDebug("FINISHED,will play next");
            pendingPlayEvent = 2;
            isPlaying = false;
        } else {
            qDebug("FINISHED,remote client  control");
        }
        return;
    }
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, code, value] { OnEvent_QT(code, value); },
                                  Qt::QueuedConnection);
        return;
    }
    printf("OnEvent_QT:(%d) \n", 0);
    fflush(stdout);
    switch (code) {
    case 1:
        if (gPlayForm != nullptr)
            gPlayForm->stopPlayTimer();
        pendingPlayEvent = 1;
        isPlaying = false;
        parkedCountdown = 10;
        QFile::remove(boardPath(QStringLiteral("/run/shm/playlist")));
        break;
    case 5:
        pendingPlayEvent = 5;
        qDebug("PAUSED");
        break;
    case 6:
        pendingPlayEvent = 6;
        qDebug("RESUME");
        break;
    default:
        break;
    }
}

void MainWindow::checkplayevent()
{
    const int event = pendingPlayEvent.load();
    if (event == -1)
        return;
    if (shuttingDown) {
        qDebug("will shutdown system, play next ingored");
        return;
    }
    qDebug() << "eventFrom" << event;
    WindowStack* stack = WindowStack::instance();
    switch (event) {
    case 0:
        if (currentScreen != gPlayForm && !playFormParked && !skipRequested)
            bringForward(gPlayForm);
        skipRequested = false;
        playFormParked = false;
        gPlayForm->reinitplayform();
        qDebug("STARTED  over");
        break;
    case 1:
        gPlayForm->stopPlayTimer();
        if (currentScreen == gPlayForm) {
            stack->hideWindow(gPlayForm);
            showPrevious();
        }
        playFormParked = false;
        break;
    case 2:
        gPlayForm->stopPlayTimer();
        qDebug("recieve:EVENT_FINISHED");
        if (gPlayForm->playlist.isEmpty()) {
            qDebug("play file list empty");
            gPlayForm->stopPlayback();
            // A finish that was still pending when the person stopped and
            // moved on leaves the screen they are on alone.
            if (currentScreen == gPlayForm) {
                stack->hideWindow(gPlayForm);
                showPrevious();
            }
        } else {
            qDebug("debug:set next play uri");
            gPlayForm->playNextByMode();
        }
        break;
    case 5:
        gPlayForm->showPlayPauseIcon(QStringLiteral("/root/image/play.png"));
        break;
    case 6:
        gPlayForm->showPlayPauseIcon(QStringLiteral("/root/image/pause.png"));
        break;
    default:
        break;
    }
    // Only the event acted on is cleared; one recorded meanwhile stays for the next tick.
    int expected = event;
    pendingPlayEvent.compare_exchange_strong(expected, -1);
}

void MainWindow::showPrevious()
{
    QWidget* back = previousScreen != nullptr && previousScreen != gPlayForm ? previousScreen
                                                                             : gHomeScreen;
    currentScreen = back;
    if (back == gHomeScreen)
        back->show();
    else
        WindowStack::instance()->showWindow(back);
}

void MainWindow::bringForward(QWidget* screen)
{
    if (currentScreen != nullptr && currentScreen != screen)
        currentScreen->hide();
    WindowStack::instance()->showWindow(screen);
    if (currentScreen != screen)
        previousScreen = currentScreen;
    currentScreen = screen;
}

void MainWindow::goHome()
{
    if (currentScreen != nullptr && currentScreen != gHomeScreen)
        currentScreen->hide();
    gHomeScreen->show();
    currentScreen = gHomeScreen;
}

// --- ticks ------------------------------------------------------------------

void MainWindow::login()
{
    if (playFormParked) {
        if (parkedCountdown > 0)
            --parkedCountdown;
        if (parkedCountdown <= 0) {
            WindowStack::instance()->showWindow(gPlayForm);
            if (currentScreen != nullptr && currentScreen != gPlayForm)
                currentScreen->hide();
            previousScreen = currentScreen;
            currentScreen = gPlayForm;
            playFormParked = false;
        }
    }
    // The countdowns rest at 0 until a key re-arms them.
    if (autoBacklightHours != 0 && backlightOffCountdown > 0) {
        --backlightOffCountdown;
        if (backlightOffCountdown == 0) {
            qDebug("auto backlight timer :backlight off now ...");
            setBacklight(0);
            screenDark = 1;
        }
    }
    if (autoShutdownHours != 0 && powerOffCountdown > 0) {
        --powerOffCountdown;
        if (powerOffCountdown == 0) {
            qDebug("autoshutdowntimer:will shutdown");
            exitWithStatus(1, 5);
        }
    }
}

void MainWindow::changepixmap()
{
    const bool iconsShown = currentScreen == gHomeScreen || currentScreen == gPlayForm;
    auto setIcon = [](StatusIconRow::Role role, const QString& path) {
        if (gHomeScreen != nullptr)
            gHomeScreen->statusIcons->setIcon(role, path);
        if (gPlayForm != nullptr)
            gPlayForm->statusIcons->setIcon(role, path);
    };
    const bool eth = boardFileExists("/run/shm/eth0");
    const bool wlan = boardFileExists("/run/shm/wlan0");
    if (eth) {
        if (iconsShown)
            setIcon(StatusIconRow::Link, QStringLiteral("/root/image/lan.png"));
        wiredLinkUp = true;
    }
    if (iconsShown) {
        if (isExternalClockOn()) {
            const int clockPin = readExternalClockGpio();
            const int lockPin = GpioReadValue(121);
            if (clockPin == 0) {
                if (lockPin == 1) {
                    setIcon(StatusIconRow::Clock, QStringLiteral("/root/image/use_external_clock.png"));
                } else {
                    if (gPlayForm->isPlaying())
                        gPlayForm->pausePlay();
                    setIcon(StatusIconRow::Clock, QStringLiteral("/root/image/no_external_clock.png"));
                }
            } else if (lockPin != 1) {
                if (gPlayForm->isPlaying())
                    gPlayForm->pausePlay();
                setIcon(StatusIconRow::Clock, QString());
            }
        } else {
            setIcon(StatusIconRow::Clock, QString());
        }
    }
    if (wlan) {
        setIcon(StatusIconRow::Link, QStringLiteral("/root/image/wifiicon.png"));
        wifiLinkUp = true;
    }
    setIcon(StatusIconRow::Share, boardDirExists(QStringLiteral("/storage/Network"))
                                      ? QStringLiteral("/root/image/sambaicon.png")
                                      : QString());
    if (!wlan && !eth) {
        setIcon(StatusIconRow::Link, QString());
        wiredLinkUp = false;
        wifiLinkUp = false;
    }
    setIcon(StatusIconRow::Busy, scanInProgress.load() || getMediaServiceState() == 2
                                     ? QStringLiteral("/root/image/loading.png")
                                     : QString());
    if (currentScreen == wifiListForm)
        wifiListForm->moveSelection(0);
    if (!iconsShown)
        return;
    QString storage;
    if (boardFileExists("/run/shm/usb"))
        storage = QStringLiteral("/root/image/usbs.png");
    else if (boardDirExists(QStringLiteral("/storage/audioCD")))
        storage = QStringLiteral("/root/image/audiocdicon.png");
    else if (!dataCdName.isEmpty() && boardDirExists(QStringLiteral("/storage/") + dataCdName))
        storage = QStringLiteral("/root/image/datacdicon.png");
    setIcon(StatusIconRow::Storage, storage);
    setIcon(StatusIconRow::CdBusy, boardFileExists("/run/shm/cdbusy")
                                       ? QStringLiteral("/root/image/cdicon.png")
                                       : QString());
    setIcon(StatusIconRow::Sd, boardFileExists("/run/shm/tf") ? QStringLiteral("/root/image/sd.png")
                                                              : QString());
    setIcon(StatusIconRow::Mute, gPlayForm->muted != 0 || settingVolume == 0
                                     ? QStringLiteral("/root/image/mute.png")
                                     : QString());
}

// --- firmware and shutdown -------------------------------------------------------

int MainWindow::findUpdateFile()
{
    // What "ls /run/shm/Z1_*.upd" lists, first name in the listing's order.
    const QStringList names = QDir(boardPath(QStringLiteral("/run/shm")))
                                  .entryList({QStringLiteral("Z1_*.upd")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return 0;
    QString version = names.first();
    version.remove(0, 3);
    version.chop(4);
    firmwareVersion = version;
    qDebug("----------update file got-----------");
    return 1;
}

void MainWindow::shutdownDevice(int mode)
{
    shuttingDown = true;
    if (gMediaDb != nullptr) {
        gMediaDb->sync();
        gMediaDb->closeLocalMusicDb();
    }
    CommandRunner& runner = commandRunner();
    const QString framebuffer = boardPath(QStringLiteral("/dev/fb0"));
    (void)runner.run(QStringLiteral("dd"),
                     {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + framebuffer,
                      QStringLiteral("bs=3200"), QStringLiteral("count=480")});
    if (mode == 1)
        copyPowerOffPicture(framebuffer);
    if (gPlayForm != nullptr)
        gPlayForm->stopPlayback();
    if (saveSettings() != 0)
        qWarning("settings not saved at shutdown");
    (void)runner.run(QStringLiteral("pkill"), {QStringLiteral("wpa_supplicant")});
    qDebug("user shutdown app ");
    fflush(stdout);
    (void)runner.run(boardPath(QStringLiteral("/work/killapp.sh")), {});
    if (shutdownPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(shutdownPauseMs));
    if (mode == 1) {
        qDebug("set backlight :0");
        setBacklight(0);
    }
}

void MainWindow::copyPowerOffPicture(const QString& framebuffer)
{
    // The power-off picture copied into the framebuffer, as "cat" would.
    QFile picture(boardPath(QStringLiteral("/root/poweroff.bin")));
    if (!picture.open(QIODevice::ReadOnly)) {
        qDebug("no power-off picture");
        return;
    }
    QFile screen(framebuffer);
    if (!screen.open(QIODevice::WriteOnly)) {
        qDebug("no framebuffer for the power-off picture");
        return;
    }
    constexpr qint64 kChunk = 64 * 1024;
    while (!picture.atEnd()) {
        const QByteArray chunk = picture.read(kChunk);
        if (chunk.isEmpty() || screen.write(chunk) != chunk.size())
            break;
    }
}

// --- screens and small slots ----------------------------------------------------

void MainWindow::leavePlayForm()
{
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
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("%s:%d Open socket error!\n", "mainwindow", __LINE__);
        return 1;
    }
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, interfaceName, IFNAMSIZ - 1);
    int running = 0;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0)
        running = (request.ifr_flags & IFF_RUNNING) != 0 ? 1 : 0;
    ::close(fd);
    return running;
}

void MainWindow::setBatteryLevel(int level)
{
    if (level < 0 || level >= batteryPictures.size()) {
        qDebug("battery level %d ignored", level);
        return;
    }
    const QString& picture = batteryPictures.at(level);
    qDebug() << "QT::------------------------------" << picture;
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
    if (socket_->senddata(message) != 0)
        qWarning("key server message of %d bytes not sent", static_cast<int>(message.size()));
}

void MainWindow::backtoSettings()
{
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
    WindowStack::instance()->hideWindow(gPlayForm);
    showPrevious();
}

void MainWindow::showfirestwin()
{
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
    playFormParked = true;
    WindowStack::instance()->hideWindow(gPlayForm);
    showPrevious();
}
