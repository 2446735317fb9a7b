/*
 * Shows whether three services run and lets the user pick one, or all, to restart. A timer asks
 * the service checks every 2 seconds, stores the answers in the three state fields and has
 * showStates turn them into coloured words. A restart sets the affected fields to stopped, runs
 * the scripts and leaves it to the next timer check to bring in the real state. The confirm dialog
 * only words the question for a service index; it restarts nothing itself.
 */
#include "ServiceForm.h"

#include "ScreenLook.h"
#include "Translate.h"

#include <QDebug>
#include <QLabel>
#include <QPalette>
#include <QTimer>

namespace {

constexpr int kRefreshMs = 2000;
const char kSelectedStyle[] = "QLabel{background:rgb(154,154,154)};";

// Text goes through QLatin1String, so only Latin-1 text can be passed here; the Chinese wording is
// set later in showEvent. The parent owns the label.
QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text)
{
    auto* label = new QLabel(QLatin1String(text), parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(x, y, w, h);
    label->setFont(boardFont(40));
    return label;
}

// State 2 comes only from the media server check; the other two checks return 0 or 1. The word is
// looked up again on each call, not kept.
void showState(QLabel* label, int state)
{
    switch (state) {
    case 0:
        label->setText(translateText(QStringLiteral("已停止"), QStringLiteral("stop")));
        label->setStyleSheet(QStringLiteral("color:red"));
        break;
    case 1:
        label->setText(translateText(QStringLiteral("正在运行"), QStringLiteral("running")));
        label->setStyleSheet(QStringLiteral("color:green"));
        break;
    case 2:
        label->setText(translateText(QStringLiteral("正在扫描"), QStringLiteral("scanning")));
        label->setStyleSheet(QStringLiteral("color:orange"));
        break;
    default:
        label->setText(translateText(QStringLiteral("未知"), QStringLiteral("unknown")));
        label->setStyleSheet(QStringLiteral("color:white"));
        break;
    }
}

} // namespace

ServiceForm::ServiceForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("ServiceForm"));
    setWindowTitle(QStringLiteral("Form"));
    setGeometry(0, 0, 800, 480);
    lblTitle = makeLabel(this, "lblTitle", 20, 40, 641, 48, "System Service Status");
    lblSonvera = makeLabel(this, "lblSonvera", 20, 100, 420, 60, "Sonvera");
    lblMediaService = makeLabel(this, "lblMediaService", 20, 180, 420, 60, "Media Library Service");
    lblMediaRender = makeLabel(this, "lblMediaRender", 20, 260, 420, 60, "Media Render Service");
    lblSonveraStatus = makeLabel(this, "lblSonveraStatus", 510, 100, 260, 60, "Running");
    lblMediaServiceStatus = makeLabel(this, "lblMediaServiceStatus", 510, 180, 260, 60, "Running");
    lblMediaRenderStatus = makeLabel(this, "lblMediaRenderStatus", 510, 260, 260, 60, "Running");
    lblResetAll = makeLabel(this, "lblResetAll", 129, 340, 541, 60, "Restart All Service");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setAutoFillBackground(true);
    setPalette(black);
    setWindowFlags(Qt::FramelessWindowHint);
    // Services count as running until the first timer check, 2 seconds later. The states must be
    // set before createControls, which already displays them.
    playerState = mediaState = renderState = 1;
    createControls();
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &ServiceForm::onRefreshTimer);
    refreshTimer->start(kRefreshMs);
}

void ServiceForm::createControls()
{
    for (QLabel* row : {lblSonvera, lblMediaService, lblMediaRender, lblSonveraStatus,
                        lblMediaServiceStatus, lblMediaRenderStatus}) {
        // Replaces the 40-pixel font from makeLabel with a smaller one for the service rows.
        row->setFont(boardFont(36));
        row->setStyleSheet(QStringLiteral("color:white"));
    }
    for (QLabel* big : {lblResetAll, lblTitle}) {
        big->setFont(boardFont(40));
        big->setStyleSheet(QStringLiteral("color:white"));
    }
    // Has to follow the loops above, since the white style set there would overwrite the state
    // colours.
    showStates();
    // The position in this list is the service index that restartService uses, with 3 standing for
    // all, so the order must not change.
    rows = {lblSonvera, lblMediaService, lblMediaRender, lblResetAll};
    selectedRow = 0;
    highlight = new QLabel(this);
    highlight->setObjectName(QStringLiteral("highlight"));
    highlight->setStyleSheet(QLatin1String(kSelectedStyle));
    // The bar starts 5 pixels above the row's label: for the first row at y 100 it covers 95 to
    // 157.
    highlight->setGeometry(0, rows.first()->y() - 5, 800, 62);
    highlight->show();
    // Puts the bar behind the labels; created last, it would otherwise cover their text.
    highlight->lower();
}

// Only stores the names; the states on screen follow at the next timer check.
void ServiceForm::setProcessNames(const QString& player, const QString& mediaServer,
                                  const QString& renderer)
{
    playerName_ = player;
    mediaName_ = mediaServer;
    rendererName_ = renderer;
}

// Overshooting lands on the opposite end, not on a remainder: from 3 a step of 1 gives 0, from 0 a
// step of -1 gives 3, and from 2 a step of 3 also gives 0.
void ServiceForm::moveSelection(int delta)
{
    selectedRow += delta;
    if (selectedRow < 0)
        selectedRow = 3;
    else if (selectedRow >= 4)
        selectedRow = 0;
    highlight->setGeometry(0, rows.at(selectedRow)->y() - 5, 800, 62);
}

// Acts on the index passed in, not on selectedRow. restartService blocks until its scripts end, so
// the stopped state appears after that and stays until the next timer check. An index outside 0 to
// 3 changes no state.
void ServiceForm::restartSelectedService(int index)
{
    qDebug() << "control service restart" << index;
    switch (index) {
    case 0: playerState = 0; break;
    case 1: mediaState = 0; break;
    case 2: renderState = 0; break;
    case 3: playerState = mediaState = renderState = 0; break;
    default: break;
    }
    (void)restartService(index);
    showStates();
}

void ServiceForm::onRefreshTimer()
{
    playerState = isSonveraRunning(playerName_);
    renderState = isRenderServiceRunning(rendererName_);
    // The one check that can give 2, while a scan is under way.
    mediaState = getMediaServiceState(mediaName_);
    showStates();
}

// The texts are fetched at each show, so a language changed while the screen was hidden takes
// effect. The states shown are those of the last check; no new one is made here.
void ServiceForm::showEvent(QShowEvent* event)
{
    lblTitle->setText(translateText(QStringLiteral("系统服务状态"), QStringLiteral("System Service Status")));
    lblSonvera->setText(translateText(QStringLiteral("播放服务"), QStringLiteral("Sonvera")));
    lblMediaService->setText(translateText(QStringLiteral("媒体库服务"), QStringLiteral("Media Library Service")));
    lblMediaRender->setText(translateText(QStringLiteral("Media Render服务"), QStringLiteral("Media Render Service")));
    lblResetAll->setText(translateText(QStringLiteral("重启所有服务"), QStringLiteral("Restart all service")));
    showStates();
    BasicWidget::showEvent(event);
}

void ServiceForm::showStates()
{
    showState(lblSonveraStatus, playerState);
    showState(lblMediaServiceStatus, mediaState);
    showState(lblMediaRenderStatus, renderState);
}

ConfirmServiceForm::ConfirmServiceForm(QWidget* parent) : confirmForm(parent)
{
    setObjectName(QStringLiteral("ConfirmServiceForm"));
    // A full-screen question, as every yes/no dialog.
    setGeometry(0, 0, 800, 480);
}

QLabel* ConfirmServiceForm::promptLabel()
{
    return label;  // the question label of the dialog base
}

// Call setServiceIndex first, as the question is chosen from the stored index. An index outside 0
// to 3 leaves the previous question in place.
void ConfirmServiceForm::setPromptText()
{
    // Rows follow the service index and columns are Chinese, then English: index 1 asks about the
    // media library service.
    static const char* const kQuestions[4][2] = {
        {"您是否重启播放服务？", "Are you sure to restart sonvera?"},
        {"您是否重启媒体库服务？", "Are you sure to restart media library service?"},
        {"您是否重启Media Render服务？", "Are you sure to restart media render service?"},
        {"您是否重启所有服务？", "Are you sure to restart all service?"},
    };
    if (serviceIndex < 0 || serviceIndex > 3)
        return;
    promptLabel()->setText(translateText(QString::fromUtf8(kQuestions[serviceIndex][0]),
                                         QString::fromUtf8(kQuestions[serviceIndex][1])));
}

// Does not change a question already on screen; setPromptText has to run afterwards.
void ConfirmServiceForm::setServiceIndex(int index) { serviceIndex = index; }
