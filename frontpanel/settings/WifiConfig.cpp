#include "WifiConfig.h"

#include "AtomicFile.h"
#include "CommandRunner.h"
#include "DeviceSettings.h"

#include <QDebug>
#include <QFile>

QString currentSsid;
QString lastConnectSsid;
QString wifiPassword;

namespace {
constexpr qint64 kMaxWifiFileBytes = 64 * 1024;
}

QString wifiConfigPath()
{
    return boardPath(QStringLiteral("/root/zelk/wificonfig"));
}

void parseWifiConfig(const QByteArray& text, QStringList* ssids, QStringList* passwords)
{
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int colon = line.indexOf(':');
        if (colon < 1)
            continue;
        // The whole rest is the password: a passphrase may hold ":".
        ssids->append(QString::fromUtf8(line.constData(), colon));
        passwords->append(QString::fromUtf8(line.constData() + colon + 1, line.size() - colon - 1));
    }
}

int readWifiConfig(QStringList* ssids, QStringList* passwords)
{
    QFile file(wifiConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.read(kMaxWifiFileBytes);
    const int before = ssids->size();
    parseWifiConfig(text, ssids, passwords);
    return ssids->size() - before;
}

int readWifiConfig()
{
    return readWifiConfig(&savedSsids, &savedPasswords);
}

int writeWifiConfig(const QString& ssid, const QString& password)
{
    auto hasLineEnd = [](const QString& s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    if (ssid.isEmpty() || ssid.contains(QLatin1Char(':')) || hasLineEnd(ssid) ||
        hasLineEnd(password)) {
        qWarning("wifi network not saved: the name or password cannot be stored in the file");
        return -1;
    }
    const QByteArray line = ssid.toUtf8() + ':' + password.toUtf8() + '\n';
    std::string error;
    if (WriteFileAtomic(wifiConfigPath().toStdString(), line.toStdString(), 0600, &error) != 0) {
        qWarning("cannot save the wifi network: %s", error.c_str());
        return -2;
    }
    return 0;
}

wifiConnectThread::wifiConnectThread(QObject* parent) : QThread(parent)
{
    // The thread object lives on the GUI thread, so this runs there.
    connect(this, &wifiConnectThread::prepared, this, &wifiConnectThread::applyPrepared,
            Qt::QueuedConnection);
}

wifiConnectThread::~wifiConnectThread()
{
    wait();
}

void wifiConnectThread::run()
{
    QStringList ssids;
    QStringList passwords;
    readWifiConfig(&ssids, &passwords);
    emit prepared(ssids, passwords);
}

void wifiConnectThread::applyPrepared(const QStringList& ssids, const QStringList& passwords)
{
    lastConnectSsid.clear();
    savedSsids.append(ssids);
    savedPasswords.append(passwords);
    qDebug("saved networks: %d, scanned networks: %d", static_cast<int>(savedSsids.size()),
           static_cast<int>(wifiScanList.size()));
    if (!savedSsids.isEmpty()) {
        qDebug("connect %s", savedSsids.first().toUtf8().constData());
        lastConnectSsid = savedSsids.first();
        currentSsid = savedSsids.first();
        wifiPassword = savedPasswords.value(0);
    }
    emit connectPrepared();
}

QStringList wifiConnectThread::scanNetworks()
{
    const QString resultFile = boardPath(QStringLiteral("/run/shm/scan_result"));
    CommandOptions options;
    options.stdoutFile = resultFile;
    const int rc = commandRunner().run(QStringLiteral("/sbin/iwlist"),
                                       {QStringLiteral("wlan0"), QStringLiteral("scanning")},
                                       options);
    if (rc != 0)
        qWarning("wifi scan exited with %d", rc);
    QStringList networks;
    QFile file(resultFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("return failed");
        return networks;
    }
    const QList<QByteArray> lines = file.read(1 << 20).split('\n');
    for (const QByteArray& line : lines) {
        const int at = line.indexOf("ESSID:");
        if (at >= 0)
            networks.append(QString::fromUtf8(line.mid(at + 6)).trimmed());
    }
    return networks;
}
