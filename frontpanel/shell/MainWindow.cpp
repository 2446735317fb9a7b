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

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QTimer>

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
    gLoading = new Loading;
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

MainWindow::~MainWindow()
{
    if (gMainWindow == this)
        gMainWindow = nullptr;
}

void MainWindow::initWidget()
{
    WindowStack* stack = WindowStack::instance();
    browser = new mainForm;
    stack->hideWindow(browser);
    digInput = new DigInput;
    stack->hideWindow(digInput);
    settings = new Settings;
    stack->hideWindow(settings);
    gBackLight = new BackLight;
    stack->hideWindow(gBackLight);
    gHomeScreen = new firstWin;
    gHomeScreen->setGeometry(0, 0, 800, 480);
    updateWindow = new updateWin;
    stack->hideWindow(updateWindow);
    gPlayForm = new ZelkPlayForm;
    gPlayForm->setOwner(this);
    stack->hideWindow(gPlayForm);
    volumeWindow = new volumnWin;
    stack->hideWindow(volumeWindow);
    gAboutForm = new AboutForm;
    stack->hideWindow(gAboutForm);
    gRestartupnpServer = new RestartupnpServer;
    stack->hideWindow(gRestartupnpServer);
    radioForm = new NewForm;
    stack->hideWindow(radioForm);
    digSelect = new DigSelect;
    stack->hideWindow(digSelect);
    dlnaForm = new DLANFORM;
    stack->hideWindow(dlnaForm);
    btForm = new BTFORM;
    stack->hideWindow(btForm);
    noScreenForm = new NOSCREENFORM;
    imageForm = new IMAGEFORM;
    stack->hideWindow(imageForm);
    helpForm = new HELPFORM;
    stack->hideWindow(helpForm);
    fileThread = new FileThread(this);
    networkSettingForm = new NetworkSettingForm;
    stack->hideWindow(networkSettingForm);
    networkPreferForm = new NetworkPreferForm;
    stack->hideWindow(networkPreferForm);
    dhcpSelectForm = new DHCPSelectForm;
    stack->hideWindow(dhcpSelectForm);
    ipSettingForm = new IPSettingForm;
    stack->hideWindow(ipSettingForm);
    favouritesForm = new collectForm;
    stack->hideWindow(favouritesForm);
    recentForm = new RecentForm;
    stack->hideWindow(recentForm);
    wifiConnectedForm = new WIFIConnectedForm;
    stack->hideWindow(wifiConnectedForm);
    wifiListForm = new WIFIListForm;
    stack->hideWindow(wifiListForm);
    wifiKeyboard = new WIFIKeyboard;
    stack->hideWindow(wifiKeyboard);
    formatConfirmForm = new confirmForm;
    stack->hideWindow(formatConfirmForm);
    busyForm = new BusyForm;
    stack->hideWindow(busyForm);
    factoryResetForm = new FancySettingForm;
    stack->hideWindow(factoryResetForm);
    clearDbForm = new ClDbForm;
    stack->hideWindow(clearDbForm);
    diskUpdateForm = new DiskUpdateForm;
    stack->hideWindow(diskUpdateForm);
    connect(fileThread, &FileThread::findover, this, &MainWindow::strattoplay);
    connect(settings, &Settings::enternetworksettings, this, &MainWindow::shownetworksettingmainform);
    currentScreen = gHomeScreen;
    serviceForm = new ServiceForm;
    stack->hideWindow(serviceForm);
    serviceConfirmForm = new ConfirmServiceForm;
    stack->hideWindow(serviceConfirmForm);
    messageForm = new MessageForm;
    stack->hideWindow(messageForm);
    networkConfirmForm = new confirmNetworkForm;
    stack->hideWindow(networkConfirmForm);
}

void MainWindow::keyToCommand(int) {}
void MainWindow::popCommand() {}
void MainWindow::processCommand(const CommandRecord&) {}
void MainWindow::handleOkKey() {}
void MainWindow::OnEvent_QT(int, const NowPlayingInfo*) {}
void MainWindow::OnEvent_QT(int, int) {}
void MainWindow::shutdownDevice(int) {}
void MainWindow::exitWithStatus(int mode, int status)
{
    shutdownDevice(mode);
    QCoreApplication::exit(status);
}
int MainWindow::findUpdateFile() { return 0; }
void MainWindow::leavePlayForm() {}
void MainWindow::setPlayFormVolume(int volume)
{
    if (gPlayForm != nullptr)
        gPlayForm->setPlayerVolume(volume);
}
int MainWindow::playFormVolume() { return gPlayForm != nullptr ? gPlayForm->playerVolume() : 0; }
void MainWindow::setPlayFormMute(int flag)
{
    if (gPlayForm != nullptr)
        gPlayForm->setPlayerMute(flag);
}
int MainWindow::isLinkRunning(const char*) { return 0; }
void MainWindow::setBatteryLevel(int) {}
void MainWindow::listSubDirs(const QString&) {}
void MainWindow::onDeviceChange() {}
void MainWindow::restoreLastPlay(int, bool) {}
void MainWindow::processListFormFavorite() {}
void MainWindow::favouritePlayingEntry() {}
void MainWindow::sendToKeyServer(const QByteArray&) {}
void MainWindow::setDispatchObserver(DispatchObserver) {}

void MainWindow::getCommand() {}
void MainWindow::login() {}
void MainWindow::backtoSettings() {}
void MainWindow::waitforsh() {}
void MainWindow::dropControl() {}
void MainWindow::shownetworksettingmainform() {}
void MainWindow::hideplayForm() {}
void MainWindow::showfirestwin() {}
void MainWindow::changepixmap() {}
void MainWindow::scanrootdir() {}
void MainWindow::checkplayevent() {}
void MainWindow::timeoutscanrootdir() {}
void MainWindow::scanover() {}
void MainWindow::updateRecentForm() {}
void MainWindow::strattoplay() {}
void MainWindow::cmover() {}
void MainWindow::playformhide() {}
void MainWindow::getdatacdlabel() {}
