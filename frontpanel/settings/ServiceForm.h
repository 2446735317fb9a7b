// The service status screen, its restart question and the service checks.
#pragma once

#include "BasicWidget.h"
#include "ConfirmDialogs.h"

// 1 when the process runs, else 0 (GUI thread; runs a process listing).
int isSonveraRunning();
// 0 stopped, 1 running, 2 scanning.
int getMediaServiceState();
int isRenderServiceRunning();
// Restarts service 0..3 (3 all); 0.
int restartService(int index);

class ServiceForm : public BasicWidget {
    Q_OBJECT
public:
    explicit ServiceForm(QWidget* parent = nullptr);
    // selectedRow += delta with wrap within 0..3.
    void moveSelection(int delta);
    void restartSelectedService(int index);
    int selectedRow = 0;
    int playerState = 1;
    int mediaState = 1;
    int renderState = 1;

public slots:
    void onRefreshTimer();
};

class ConfirmServiceForm : public confirmForm {
    Q_OBJECT
public:
    explicit ConfirmServiceForm(QWidget* parent = nullptr);
    void setPromptText() override;
    void setServiceIndex(int index);
    int serviceIndex = 0;
};
