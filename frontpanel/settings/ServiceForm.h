// The service status screen, its restart question and the service checks.
#pragma once

#include "BasicWidget.h"
#include "ConfirmDialogs.h"

#include <QList>
#include <QString>

class QLabel;
class QTimer;

// The board's process names of the three services.
#define SONVERA_PROCESS_NAME "Sonvera"
#define MEDIA_SERVER_PROCESS_NAME "minidlnad"
#define RENDERER_PROCESS_NAME "gmediarender"

// Whether a process of this machine runs whose program is `name` (its
// command name, or the file name of its first argument). Any thread; reads
// the process table under "/proc"; false when it cannot be read.
bool isProcessRunning(const QString& name);
// 1 when the playback service runs, else 0 (any thread; reads the process table).
int isSonveraRunning(const QString& processName = QStringLiteral(SONVERA_PROCESS_NAME));
// The media server: 0 stopped, 1 running, 2 running and scanning (while
// "/run/shm/minidlna_scanning" exists).
int getMediaServiceState(const QString& processName = QStringLiteral(MEDIA_SERVER_PROCESS_NAME));
// 1 when the media renderer runs, else 0.
int isRenderServiceRunning(const QString& processName = QStringLiteral(RENDERER_PROCESS_NAME));
// Restarts service 0 player, 1 media server, 2 renderer, 3 all (which first
// empties the media library's recent list, favourites and cache) through the
// board's restart scripts, waiting for each; another index does nothing.
// GUI thread (blocks); 0 (a failed script is not reported).
int restartService(int index);

class ServiceForm : public BasicWidget {
    Q_OBJECT
public:
    // Builds the screen and starts its 2-second check timer, which runs for
    // the life of the screen.
    explicit ServiceForm(QWidget* parent = nullptr);
    // selectedRow += delta with wrap within 0..3; the highlight follows.
    void moveSelection(int delta);
    // Marks the service (3: all) stopped, restarts it and shows the states.
    void restartSelectedService(int index);
    // The process names the checks look for (the board's by default).
    void setProcessNames(const QString& player, const QString& mediaServer, const QString& renderer);
    int selectedRow = 0;
    int playerState = 1;
    int mediaState = 1;
    int renderState = 1;

    QLabel* lblTitle = nullptr;
    QLabel* lblSonvera = nullptr;
    QLabel* lblMediaService = nullptr;
    QLabel* lblMediaRender = nullptr;
    QLabel* lblSonveraStatus = nullptr;
    QLabel* lblMediaServiceStatus = nullptr;
    QLabel* lblMediaRenderStatus = nullptr;
    QLabel* lblResetAll = nullptr;
    QLabel* highlight = nullptr;
    QList<QLabel*> rows;
    QTimer* refreshTimer = nullptr;

    void createControls() override;

public slots:
    void onRefreshTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStates();

    QString playerName_ = QStringLiteral(SONVERA_PROCESS_NAME);
    QString mediaName_ = QStringLiteral(MEDIA_SERVER_PROCESS_NAME);
    QString rendererName_ = QStringLiteral(RENDERER_PROCESS_NAME);
};

class ConfirmServiceForm : public confirmForm {
    Q_OBJECT
public:
    explicit ConfirmServiceForm(QWidget* parent = nullptr);
    // The restart question of serviceIndex in the current language.
    void setPromptText() override;
    void setServiceIndex(int index);
    // The question's label (the dialog's own "label").
    QLabel* promptLabel();
    int serviceIndex = 0;
};
