// The now-playing screen backed by the playback service through the
// player client, which it creates and observes.
#pragma once

#include "PlayForm.h"
#include "PlayerObserver.h"

class ZelkPlayForm : public PlayForm, public MPlayerObserver {
    Q_OBJECT
public:
    explicit ZelkPlayForm(QWidget* parent = nullptr);
    ~ZelkPlayForm() override;

    void OnPlayerInitialized() override;
    void OnPlayBegin(const char* sourceClient) override;
    void OnPlayCompleted(const char* sourceClient) override;
    void OnPlayError(const char* sourceClient) override;
    void OnPlayStateNotify(const char* sourceClient) override;
    void OnQueryCompleted(const char* sourceClient) override;

signals:
    void playBeginEvent();
    void autoPlayNotify();
};
