// The Wi-Fi configuration file "/root/zelk/wificonfig": one line
// "SSID:password" (the board's scripts read it), replaced whole on each
// save, readable by its owner only. The password never reaches a log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

extern QString currentSsid;
extern QString lastConnectSsid;
extern QString wifiPassword;

QString wifiConfigPath();

// Appends the networks of a file's text: each line holding a ":" after its
// first character gives the SSID before the first ":" and the password
// after it (the line end not included); other lines are skipped.
void parseWifiConfig(const QByteArray& text, QStringList* ssids, QStringList* passwords);
// Any thread. Appends the file's networks; returns how many, or -1 when the
// file cannot be read (the lists are then unchanged).
int readWifiConfig(QStringList* ssids, QStringList* passwords);
// GUI thread: appends the file's networks to savedSsids and savedPasswords.
int readWifiConfig();
// Replaces the file with "SSID:password\n", mode 0600. Returns 0; -1 when
// the SSID is empty or holds ":" or a line end, or the password a line end;
// -2 when the file cannot be written (reason logged, old file kept).
[[nodiscard]] int writeWifiConfig(const QString& ssid, const QString& password);

// Reads the saved networks on its own thread and hands them to the GUI
// thread, which makes the first one the current network.
class wifiConnectThread : public QThread {
    Q_OBJECT
public:
    explicit wifiConnectThread(QObject* parent = nullptr);
    ~wifiConnectThread() override;

    // Scans with "/sbin/iwlist wlan0 scanning" into "/run/shm/scan_result"
    // and returns the ESSID texts; any thread; blocks while the scan runs.
    static QStringList scanNetworks();

signals:
    // Queued to the GUI thread (internal).
    void prepared(const QStringList& ssids, const QStringList& passwords);
    // GUI thread: the Wi-Fi values were updated.
    void connectPrepared();

protected:
    void run() override;

private slots:
    void applyPrepared(const QStringList& ssids, const QStringList& passwords);
};
