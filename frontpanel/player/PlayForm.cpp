// The now-playing screen's display: construction, the redraw, the time
// display and the fast seek. The playlist and its persistence are in
// PlayFormPlaylist.cpp.
#include "PlayForm.h"

#include "BoardImage.h"
#include "ScreenLook.h"
#include "ColorSlider.h"
#include "DeviceSettings.h"
#include "MainWindow.h"
#include "MediaDb.h"
#include "MessageForm.h"
#include "ProgramState.h"
#include "StatusIcons.h"
#include "Ticker.h"

#include <QDebug>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <cstring>

namespace {

int gPlayMode = 0;
bool gPlayModeRegistered = false;
PlayForm* gModeScreen = nullptr; // the screen built last, for applyPlayMode

// The program's host: the main window.
class MainWindowHost : public PlayFormHost {
public:
    void playerEvent(int code, int value) override
    {
        if (MainWindow* window = getMainWindow())
            window->OnEvent_QT(code, value);
    }
    void playStarted(const NowPlayingInfo* info) override
    {
        if (MainWindow* window = getMainWindow())
            window->OnEvent_QT(0, info);
    }
    void leavePlayForm() override
    {
        if (MainWindow* window = getMainWindow())
            window->leavePlayForm();
    }
    void restoreLastPlay(bool busy) override
    {
        if (MainWindow* window = getMainWindow())
            window->restoreLastPlay(0, busy);
    }
    bool isCurrentScreen(const QWidget* screen) override { return currentScreen == screen; }
    void showMessage(const QString& title, const QString& text, int seconds) override
    {
        (void)showMessageWindow(title, text, seconds);
    }
};

MainWindowHost gMainWindowHost;
PlayFormHost* gHost = nullptr;

// The text's pixel size is chosen to fit the label's height.
QLabel* makeTextLabel(QWidget* parent, int x, int y, int w, int h, int pixelSize)
{
    auto* l = new QLabel(parent);
    l->setGeometry(x, y, w, h);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont font(QStringLiteral("msyh"));
    font.setPixelSize(pixelSize);
    l->setFont(font);
    return l;
}

Ticker* makeTicker(QWidget* parent, const QLabel* over)
{
    auto* t = new Ticker(parent);
    const QRect g = over->geometry();
    t->setGeometry(g.x(), g.y() + 3, g.width(), g.height() + 6);
    t->setFont(over->font());
    t->hide();
    return t;
}

} // namespace

void copyInfoText(char* buffer, int size, int limit, const QString& text)
{
    if (buffer == nullptr || size <= 0)
        return;
    QByteArray bytes = text.toUtf8();
    int n = qMin(bytes.size(), qMin(limit, size - 1));
    // Never leave half a UTF-8 character at the end.
    if (n < bytes.size()) {
        while (n > 0 && (static_cast<unsigned char>(bytes.at(n)) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}

void applyPlayMode(int mode)
{
    gPlayMode = mode;
    if (gModeScreen != nullptr) {
        if (mode == 3)
            gModeScreen->playedIds.clear();
        gModeScreen->showPlayModeIcon();
    }
}

int programPlayMode() { return gPlayMode; }

PlayFormHost* playFormHost() { return gHost != nullptr ? gHost : &gMainWindowHost; }
void setPlayFormHost(PlayFormHost* host) { gHost = host; }

PlayForm::PlayForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("playForm"));
    setGeometry(0, 0, 800, 480);
    setFixedSize(800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    info_ = new NowPlayingInfo();

    setScreenBackground(this, QStringLiteral("/root/image/black.png"), 800, 480);

    label = makeTextLabel(this, 40, 100, 720, 56, 44);
    label_2 = makeTextLabel(this, 90, 171, 620, 46, 34);
    label_4 = makeTextLabel(this, 174, 236, 450, 46, 34);
    label_5 = new QLabel(this);
    label_5->setGeometry(363, 326, 75, 75);
    label_7 = new QLabel(this);
    label_7->setGeometry(476, 337, 56, 56);
    label_8 = new QLabel(this);
    label_8->setGeometry(269, 337, 56, 56);
    for (QLabel* icon : {label_5, label_7, label_8})
        icon->setScaledContents(true);

    statusIcons = new StatusIconRow(this);
    batteryIcon = new BatteryIcon(this);
    titleTicker = makeTicker(this, label);
    artistTicker = makeTicker(this, label_2);

    slider = new ColorSlider(this);
    slider->move(0, 276);
    // The icons sit over the bar's lower part.
    label_5->raise();
    label_7->raise();
    label_8->raise();

    playTimer = new QTimer(this);
    connect(playTimer, &QTimer::timeout, this, &PlayForm::showplaytime);
    seekTimer = new QTimer(this);
    seekTimer->setInterval(200);
    connect(seekTimer, &QTimer::timeout, this, &PlayForm::slidervaluechange);
    playedIds.clear();

    if (!gPlayModeRegistered) {
        // The settings module held the mode until now.
        gPlayMode = settingsPlayMode();
        setPlayModeAccess(&programPlayMode, &applyPlayMode);
        gPlayModeRegistered = true;
    }
    gModeScreen = this;
}

PlayForm::~PlayForm()
{
    if (gModeScreen == this)
        gModeScreen = nullptr;
    delete statusIcons;
    delete info_;
}

void PlayForm::seekTo(int) {}
int PlayForm::playUrl(const QString&, int, int) { return 0; }
void PlayForm::stop() {}
void PlayForm::setMute(int) {}
int PlayForm::pause() { return 0; }
int PlayForm::resume() { return 0; }
void PlayForm::seek(int) {}
int PlayForm::position() { return 0; }
NowPlayingInfo* PlayForm::nowPlaying() { return info_; }
void PlayForm::rateLabel(char*, int) {}
void PlayForm::setVolume(int) {}
int PlayForm::volume() { return settingVolume; }
int PlayForm::isPlaying() { return 0; }

void PlayForm::onPlayTimer()
{
    if (needsRefresh) {
        refreshPlayInfo();
        needsRefresh = 0;
    }
    setslidervalue(position());
}

void PlayForm::setIconPicture(QLabel* target, QString* memory, const QString& path)
{
    if (memory != nullptr && *memory == path)
        return;
    if (memory != nullptr)
        *memory = path;
    if (path.isEmpty())
        target->clear();
    else
        target->setPixmap(boardPixmap(path));
}

void PlayForm::fitText(QLabel* target, Ticker* ticker)
{
    const QFontMetrics metrics(target->font());
    if (metrics.horizontalAdvance(target->text()) > target->width()) {
        ticker->setText(target->text());
        ticker->show();
        ticker->stop();
        ticker->start();
        target->hide();
    } else {
        ticker->setText(QString());
        ticker->stop();
        ticker->hide();
        target->show();
    }
}

void PlayForm::refreshPlayInfo()
{
    NowPlayingInfo* now = nowPlaying();
    if (now == nullptr)
        return;
    char rate[32] = {};
    rateLabel(rate, 31);
    if (rate[0] != '\0')
        label_4->setText(QString::fromUtf8(rate));
    const QString title = QString::fromUtf8(now->title);
    const QString artist = QString::fromUtf8(now->artist);
    bool changed = false;
    if (label->text() != title) {
        label->setText(title);
        changed = true;
    }
    if (label_2->text() != artist) {
        label_2->setText(artist);
        changed = true;
    }
    if (changed) {
        fitText(label, titleTicker);
        fitText(label_2, artistTicker);
    }
    showPlayModeIcon();
    if (ListData* entry = currentItem()) {
        const bool favourite = gMediaDb != nullptr && gMediaDb->isSongCollectExt(entry);
        setIconPicture(label_8, &favouriteIconPath,
                       favourite ? QStringLiteral("/root/image/collected.png") : QString());
    }
    showPlayPauseIcon(paused == 1 ? QStringLiteral("/root/image/play.png")
                                  : QStringLiteral("/root/image/pause.png"));
    if (notSeeking) {
        playTime = position();
        setslidervalue(playTime);
    }
}

void PlayForm::showPlayModeIcon()
{
    const int mode = programPlayMode();
    qDebug() << mode << "playmode";
    static const char* const kIcons[] = {"/root/image/loopall.png", "/root/image/looprandom.png",
                                         "/root/image/loopone.png", "/root/image/sequence.png"};
    if (mode >= 0 && mode <= 3)
        setIconPicture(label_7, &playModeIconPath, QLatin1String(kIcons[mode]));
}

int PlayForm::currentPlayMode() const { return programPlayMode(); }

void PlayForm::cyclePlayMode()
{
    const int mode = programPlayMode();
    applyPlayMode(mode >= 0 && mode < 3 ? mode + 1 : 0);
}

void PlayForm::showPlayPauseIcon(const QString& path) { setIconPicture(label_5, &playPauseIconPath, path); }

void PlayForm::stopPlayTimer() { playTimer->stop(); }

void PlayForm::resetLabels()
{
    slider->resetProgress();
    label->clear();
    label_2->clear();
    label_4->clear();
    label->show();
    label_2->show();
    for (Ticker* t : {titleTicker, artistTicker}) {
        t->stop();
        t->setText(QString());
        t->hide();
    }
}

void PlayForm::stopPlayback()
{
    playTimer->stop();
    resetLabels();
    playlist.clear();
    stop();
}

void PlayForm::clearPlayInfo()
{
    *info_ = NowPlayingInfo();
    resetLabels();
}

void PlayForm::toggleMute()
{
    // The override records the new state itself; deciding the target first
    // keeps the toggle working both ways.
    const uint8_t target = muted ? 0 : 1;
    setMute(target);
    muted = target;
}

void PlayForm::pausePlay()
{
    // The flag follows only a command that really went out.
    if (pause() == 0)
        paused = 1;
}

void PlayForm::resumePlay()
{
    if (resume() == 0)
        paused = 0;
}

void PlayForm::setPlayerVolume(int value) { setVolume(value); }
int PlayForm::playerVolume() { return volume(); }
void PlayForm::setPlayerMute(int flag) { setMute(flag); }
void PlayForm::setOwner(MainWindow* owner) { owner_ = owner; }
void PlayForm::setNeedsRefresh(int flag) { needsRefresh = static_cast<uint8_t>(flag); }

void PlayForm::setslidervalue(int seconds)
{
    if (seconds < 0) {
        qDebug() << "play time:" << seconds;
        seconds = 0;
    }
    NowPlayingInfo* now = nowPlaying();
    slider->setProgress(seconds, now != nullptr ? now->duration : 0);
}

void PlayForm::reinitplayform()
{
    if (!playTimer->isActive())
        playTimer->start(500);
    refreshPlayInfo();
    setslidervalue(0);
}

void PlayForm::playover()
{
    slider->setProgress(0, 0);
    label->clear();
    label_2->clear();
    label_4->clear();
    emit playstopped();
}

void PlayForm::showcurselabel() {}

void PlayForm::showplaytime() { onPlayTimer(); }

void PlayForm::startSeek(int forward)
{
    qDebug() << "startseek";
    notSeeking = 0;
    playTimer->stop();
    seekForward = forward;
    seekTimer->start(200);
}

void PlayForm::slidervaluechange()
{
    NowPlayingInfo* now = nowPlaying();
    const int totalSeconds = now != nullptr ? now->duration : 0;
    int value = slider->elapsed + (seekForward != 0 ? 5 : -1);
    if (value < 0)
        value = 0;
    if (value >= totalSeconds) {
        slider->setProgress(totalSeconds, totalSeconds);
        qDebug() << "---------------------should new";
        seekTimer->stop();
        notSeeking = 1;
        return;
    }
    slider->setProgress(value, totalSeconds);
    if (slider->elapsed == 0 || value == 0) {
        slider->elapsed = 0;
        endSeek();
    }
}

void PlayForm::endSeek()
{
    if (notSeeking == 1)
        return;
    notSeeking = 1;
    seekTimer->stop();
    if (!playTimer->isActive())
        playTimer->start(500);
    seek(slider->elapsed);
    if (paused) {
        paused = 0;
        showPlayPauseIcon(QStringLiteral("/root/image/pause.png"));
    }
}

void PlayForm::showEvent(QShowEvent* event)
{
    shown_ = true;
    BasicWidget::showEvent(event);
    refreshPlayInfo();
    showPlayModeIcon();
}

void PlayForm::hideEvent(QHideEvent* event)
{
    shown_ = false;
    BasicWidget::hideEvent(event);
}
