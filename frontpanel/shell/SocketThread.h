// The front panel's one connection to the key server (127.0.0.1 port 2020,
// KEYSERVER_PORT may move it): received messages become command records in
// commandQueue(); the few messages the front panel sends go out here too.
#pragma once

#include "KeyMessageParser.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>

// The key-server port: KEYSERVER_PORT when it holds a valid port, else 2020.
quint16 keyServerPort();

class SOCKETThread : public QTcpSocket {
    Q_OBJECT
public:
    // GUI thread. Starts connecting at once; a lost or refused connection
    // is tried again every retryMs.
    explicit SOCKETThread(QObject* parent = nullptr, quint16 port = keyServerPort(),
                          int retryMs = 1000);
    ~SOCKETThread() override;

    // GUI thread; blocks up to connectWaitMs (30000 by default) while the
    // link is still connecting. Returns 0 when the bytes were written, -1
    // when the link is not connected (the bytes are lost), -2 on a write error.
    [[nodiscard]] int senddata(const char* data, int length);
    [[nodiscard]] int senddata(const QByteArray& message);

    bool isLinkConnected() const;
    void setConnectWaitMs(int ms) { connectWaitMs_ = ms; }
    // Framing errors seen so far (a length below 20, an oversized message).
    int framingErrors() const { return framingErrors_; }
    // Bytes of a partial message waiting for the rest.
    int bufferedBytes() const { return static_cast<int>(parser_.buffered()); }

signals:
    // One emission per queued record (and one more when a read leaves a
    // partial header while records wait).
    void datarecved();

public slots:
    // Reads everything the socket holds and queues each complete message.
    void readData();

private:
    void parseBuffered();
    void onDisconnected();
    void connectNow();

    QTcpSocket socket_;
    KeyMessageParser parser_;
    QTimer retry_;
    quint16 port_;
    int connectWaitMs_ = 30000;
    int framingErrors_ = 0;
    bool lossLogged_ = false;
};
