// The outside stream player's screen and the decoder thread class: present,
// never created. GUI thread.
#pragma once

#include "BasicWidget.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <thread>

class BatteryIcon;
class NewTicker;
class QLabel;

class MplayerForm : public BasicWidget {
    Q_OBJECT
public:
    explicit MplayerForm(QWidget* parent = nullptr);
    ~MplayerForm() override;

    // Starts the stream player on the URL: the program and its arguments
    // go to the command runner as a vector, never as one command line.
    void playUrl(const QString& url);
    // One output line of the player.
    void handleOutputLine(const QByteArray& line);

    static QString playerProgram() { return QStringLiteral("/home/mplayer"); }
    static QStringList playerArguments(const QString& url)
    {
        return {QStringLiteral("-cache"), QStringLiteral("256"), url};
    }

    bool streamPlaying = false;
    QString title;
    double positionSeconds = 0;
    int sampleRate = 0;
    QLabel* label_2 = nullptr; // title
    QLabel* label = nullptr;   // icon
    NewTicker* ticker = nullptr;
    BatteryIcon* batteryIcon = nullptr;

public slots:
    void loading();
    void back_message_slots();
    void calconnect();

protected:
    // Sends a message to the key server (through the main window).
    virtual void sendKeyMessage(const QByteArray& message);

private:
    void startPlayer();
    void joinPlayer();

    QString url_;
    bool playing_ = false;
    bool positionReported_ = false;
    bool repeatReports_ = false;
    int loadingStep_ = 0;
    int playingSeconds_ = 0;
    double checkedPosition_ = -1;
    QList<QByteArray> pendingLines_;
    std::thread runner_;
    std::atomic<bool> running_{false};
};

// A decoder thread class with signals only; nothing creates it.
class PlayThread : public QThread {
    Q_OBJECT
public:
    explicit PlayThread(QObject* parent = nullptr) : QThread(parent) {}
    void decodeOver();
    void pauseDecode();
    void resumeDecode();
    void requestStop() { stopRequested = true; }

    QString text;
    std::atomic<bool> stopRequested{false};

signals:
    void playedtime(int seconds);
    void songchanged(QString title);
    void playover();

protected:
    void run() override {}
};
