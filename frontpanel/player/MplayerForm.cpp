/*
 * Plays a stream by running an external player on a worker thread and reads its output for title,
 * sample rate and position. playUrl stores the address and calls startPlayer; after the run the
 * thread queues a call that puts the output in pendingLines_ and has it worked through on the GUI
 * thread. The thread changes the form's fields only through that queued call, so no lock is used.
 * Apart from this, the shared timer drives the icon in loading and the check for a stalled stream
 * in calconnect.
 */
#include "MplayerForm.h"

#include "BoardImage.h"
#include "ScreenLook.h"
#include "CommandRunner.h"
#include "KeyMessageFrame.h"
#include "KeyServerMessages.h"
#include "MainWindow.h"
#include "NewTicker.h"
#include "SharedTimer.h"
#include "StatusIcons.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cmath>

MplayerForm::MplayerForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("mplayerform"));
    setFixedSize(320, 240);
    setWindowFlags(Qt::FramelessWindowHint);
    setScreenBackground(this, QStringLiteral("/root/image/1.png"), 320, 240);
    label_2 = new QLabel(this);
    label_2->setGeometry(10, 140, 300, 60);
    label_2->setTextFormat(Qt::PlainText);
    label_2->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    QFont font(QStringLiteral("msyh"));
    font.setPointSize(40);
    label_2->setFont(font);
    label = new QLabel(this);
    label->setGeometry(120, 40, 80, 80);
    ticker = new NewTicker(this, sharedSecondTimer());
    ticker->setGeometry(label_2->geometry());
    ticker->setDrawFont(QStringLiteral("msyh"), 60);
    batteryIcon = new BatteryIcon(this);
    connect(sharedSecondTimer(), &QTimer::timeout, this, &MplayerForm::loading);
    connect(sharedSecondTimer(), &QTimer::timeout, this, &MplayerForm::calconnect);
}

// Waits for the worker to finish. A std::thread destroyed while joinable ends the program, and the
// worker still uses this object to queue its call.
MplayerForm::~MplayerForm() { joinPlayer(); }

void MplayerForm::sendKeyMessage(const QByteArray& message)
{
    if (MainWindow* window = getMainWindow())
        window->sendToKeyServer(message);
}

void MplayerForm::joinPlayer()
{
    if (runner_.joinable())
        runner_.join();
}

void MplayerForm::playUrl(const QString& url)
{
    sendKeyMessage(radioStopMessage());
    playing_ = true;
    url_ = url;
    ticker->setText(url);
    startPlayer();
}

void MplayerForm::startPlayer()
{
    if (running_)
        return;
    // A finished thread stays joinable, and assigning over it would call std::terminate. As
    // running_ is false, its run is over and the join is short.
    joinPlayer();
    qDebug() << "process->start(" << playerProgram() << playerArguments(url_) << ")";
    running_ = true;
    QPointer<MplayerForm> self(this);
    // Both are fixed here and copied into the thread, so it does not read url_ while the GUI
    // thread may change it.
    const QString program = playerProgram();
    const QStringList arguments = playerArguments(url_);
    runner_ = std::thread([this, self, program, arguments] {
        CommandOptions options;
        options.timeoutMs = 24 * 3600 * 1000;
        CommandResult result;
        // The result is read only after run returns, so the output of a run is handed over in one
        // piece.
        const int status = commandRunner().run(program, arguments, options, &result);
        // Output is handed to the GUI thread line by line.
        QMetaObject::invokeMethod(this, [self, status, result] {
            if (!self)
                return;
            if (status != 0)
                qWarning() << "stream player ended with" << status;
            self->pendingLines_ += result.output.split('\n');
            self->running_ = false;
            self->back_message_slots();
        }, Qt::QueuedConnection);
    });
}

void MplayerForm::back_message_slots()
{
    while (!pendingLines_.isEmpty())
        handleOutputLine(pendingLines_.takeFirst());
}

void MplayerForm::handleOutputLine(const QByteArray& raw)
{
    const QByteArray line = raw.trimmed();
    // A line such as "A: 12.5 (12.4) 1.3%" sets this and also goes on to the position branch
    // below.
    if (line.startsWith('A') && line.contains('%'))
        streamPlaying = true;
    const int titleAt = line.indexOf("title:");
    if (titleAt >= 0) {
        const QList<QByteArray> parts = line.split(':');
        title = QString::fromUtf8(parts.last().trimmed());
        qDebug() << "title" << title;
        ticker->setText(title);
    }
    if (line.startsWith("AO:") && line.contains("Hz")) {
        QByteArray before = line.left(line.indexOf("Hz"));
        // Walks back over the digits before "Hz": "AO: [alsa] 44100Hz" gives 44100, and with no
        // digit there the rate is 0.
        int start = before.size();
        while (start > 0 && QChar::fromLatin1(before.at(start - 1)).isDigit())
            --start;
        const int rate = before.mid(start).toInt();
        sampleRate = rate;
        // Low byte first: 44100 is 0xAC44 and goes out as 44 AC 00 00.
        const std::vector<uint8_t> bytes = keymsg::encode(
            keymsg::kTypeRadio36, {static_cast<uint8_t>(rate & 0xff), static_cast<uint8_t>((rate >> 8) & 0xff),
                                   static_cast<uint8_t>((rate >> 16) & 0xff), static_cast<uint8_t>((rate >> 24) & 0xff)});
        sendKeyMessage(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    }
    if (line.startsWith("A:")) {
        QByteArray value = line.mid(2);
        const int paren = value.indexOf('(');
        if (paren >= 0)
            value = value.left(paren);
        bool ok = false;
        const double seconds = value.trimmed().toDouble(&ok);
        if (!ok)
            return;
        positionSeconds = seconds;
        const bool onFive = static_cast<long long>(seconds) % 5 == 0;
        // The first position read is reported at once; later ones only with repeatReports_ set and
        // in seconds divisible by five, so 15.2 counts and 12.5 does not.
        if (!positionReported_ || (repeatReports_ && onFive)) {
            positionReported_ = true;
            sendKeyMessage(radioStartMessage());
        }
    }
}

void MplayerForm::loading()
{
    if (!isVisible())
        return;
    if (streamPlaying) {
        label->setPixmap(boardPixmap(QStringLiteral("/root/image/setup_2.png")));
        return;
    }
    // Runs from 1 to 7 and back to 1, giving 001.png to 007.png.
    loadingStep_ = loadingStep_ % 7 + 1;
    label->setPixmap(boardPixmap(QStringLiteral("/root/image/00%1.png").arg(loadingStep_)));
}

void MplayerForm::calconnect()
{
    if (!playing_)
        return;
    ++playingSeconds_;
    if (playingSeconds_ <= 99)
        return;
    playingSeconds_ = 0;
    // Stuck means the position is the same as at the last check, a hundred counted ticks earlier;
    // a negative checkedPosition_ does not count as a position to compare with.
    const bool stuck = checkedPosition_ >= 0 && std::fabs(positionSeconds - checkedPosition_) < 1e-9;
    checkedPosition_ = positionSeconds;
    if (stuck && QFile::exists(boardPath(QStringLiteral("/media/ram/ping_ok")))) {
        qDebug() << "process->write(stop)";
        title.clear();
        // Starts a new player only if the last run has ended; while running_ is set startPlayer
        // returns at once.
        startPlayer();
    }
}

// These three only write to the log and change no state.
void PlayThread::decodeOver() { qDebug() << "decode over"; }
void PlayThread::pauseDecode() { qDebug() << "pause"; }
void PlayThread::resumeDecode() { qDebug() << "resume"; }
