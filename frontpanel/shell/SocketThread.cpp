/*
 * Keeps one TCP link to the local key server alive and turns its byte stream into queued commands.
 * Arriving bytes go from readData into parser_; parseBuffered takes out whole messages, appends
 * them to commandQueue() and emits datarecved. A lost or refused link ends in onDisconnected,
 * which starts retry_, and that calls connectNow again. The traffic runs over the member socket_,
 * not over the inherited QTcpSocket, so ask isLinkConnected() and not state().
 */
#include "SocketThread.h"

#include <QDebug>
#include <QHostAddress>

#include <cstdlib>

QList<CommandRecord>& commandQueue()
{
    static QList<CommandRecord> queue;
    return queue;
}

quint16 keyServerPort()
{
    const char* text = std::getenv("KEYSERVER_PORT");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long port = std::strtol(text, &end, 10);
        // The whole text must be a number from 1 to 65535: "2021" is taken, while "2021x", "0" and
        // "65536" warn and give 2020.
        if (*end == '\0' && port > 0 && port < 65536)
            return static_cast<quint16>(port);
        qWarning("KEYSERVER_PORT \"%s\" is not a port, using 2020", text);
    }
    return 2020;
}

SOCKETThread::SOCKETThread(QObject* parent, quint16 port, int retryMs)
    : QTcpSocket(parent), port_(port)
{
    retry_.setSingleShot(true);
    retry_.setInterval(retryMs);
    connect(&retry_, &QTimer::timeout, this, &SOCKETThread::connectNow);
    connect(&socket_, &QTcpSocket::readyRead, this, &SOCKETThread::readData);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        qDebug("key server connected");
        lossLogged_ = false;
    });
    connect(&socket_, &QTcpSocket::disconnected, this, &SOCKETThread::onDisconnected);
    // A refused connection was never up, so disconnected is not emitted and this handler has to
    // start the retry.
    connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    connectNow();
}

SOCKETThread::~SOCKETThread()
{
    retry_.stop();
    // The signals are cut before abort, or its disconnected signal could start the retry timer on
    // an object being destroyed.
    socket_.disconnect(this);
    socket_.abort();
}

void SOCKETThread::connectNow()
{
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        return;
    // Half a message from the old link would otherwise be joined to the first bytes of the new
    // one.
    parser_.reset();
    socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port_, QIODevice::ReadWrite);
}

void SOCKETThread::onDisconnected()
{
    if (!lossLogged_) {
        qWarning("key server link down (%s), retrying", qPrintable(socket_.errorString()));
        lossLogged_ = true;
    }
    // One loss can arrive here twice, by error and by disconnect; a running timer is left alone.
    if (!retry_.isActive())
        retry_.start();
}

bool SOCKETThread::isLinkConnected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void SOCKETThread::readData()
{
    // Qt signals readyRead once for what has arrived: take all of it now.
    char chunk[4096];
    bool readAny = false;
    while (socket_.bytesAvailable() > 0) {
        // Takes no more than the parser has room for; parsing after each chunk can make room for
        // the next.
        const qint64 want = qMin<qint64>(sizeof chunk, static_cast<qint64>(parser_.room()));
        const qint64 n = socket_.read(chunk, want);
        if (n <= 0)
            break;
        readAny = true;
        parser_.feed(reinterpret_cast<const uint8_t*>(chunk), static_cast<size_t>(n));
        parseBuffered();
    }
    if (!readAny) {
        qDebug("irkey client read data fails");
        return;
    }
    if (parser_.buffered() < 20) {
        if (!commandQueue().isEmpty())
            emit datarecved();
        qDebug("no more data for parse");
    }
}

void SOCKETThread::parseBuffered()
{
    for (;;) {
        CommandRecord record;
        uint16_t length = 0;
        const KeyMessageParser::Result result = parser_.next(&record, &length);
        if (result == KeyMessageParser::NeedMore)
            return;
        if (result == KeyMessageParser::ShortLength) {
            ++framingErrors_;
            qWarning("key server message length %u is below 20, buffer discarded", length);
            continue;
        }
        if (result == KeyMessageParser::Oversized) {
            ++framingErrors_;
            qWarning("key server message length %u exceeds the buffer, skipped", length);
            continue;
        }
        if (record.type != 31)
            qDebug("command type: %u", record.type);
        // Appended before the signal, so a directly connected slot finds the record in the queue.
        commandQueue().append(record);
        emit datarecved();
        if (parser_.buffered() >= 20)
            qDebug("have more data will parse");
    }
}

int SOCKETThread::senddata(const char* data, int length)
{
    qDebug("SOCKETThread::senddata");
    // Waits only while the link is between states; an unconnected one fails at once with -1 and is
    // left to the retry timer.
    if (socket_.state() != QAbstractSocket::ConnectedState &&
        socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.waitForConnected(connectWaitMs_);
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        qWarning("key server not connected, %d bytes not sent", length);
        return -1;
    }
    qint64 written = 0;
    while (written < length) {
        const qint64 n = socket_.write(data + written, length - written);
        if (n < 0) {
            qWarning("key server write failed: %s", qPrintable(socket_.errorString()));
            // Earlier rounds of the loop may already have handed over part of the message.
            return -2;
        }
        written += n;
    }
    socket_.flush();
    return 0;
}

int SOCKETThread::senddata(const QByteArray& message)
{
    return senddata(message.constData(), message.size());
}
