// A stand-in for the main window as the now-playing screens see it: records
// the player events, the started records, leaves and restores; tells the
// screen whether it is current. Installs itself as the host while it lives.
#pragma once

#include "PlayForm.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class FakePlayFormHost : public PlayFormHost {
public:
    FakePlayFormHost() { setPlayFormHost(this); }
    ~FakePlayFormHost() override { setPlayFormHost(nullptr); }

    // Any thread.
    void playerEvent(int code, int value) override;
    void playStarted(const NowPlayingInfo* info) override;
    void leavePlayForm() override;
    void restoreLastPlay(bool busy) override;
    bool isCurrentScreen(const QWidget* screen) override;
    void showMessage(const QString& title, const QString& text, int seconds) override;

    std::vector<std::pair<int, int>> events() const;
    int eventCount(int code, int value) const;
    std::vector<NowPlayingInfo> started() const;
    int leaves() const;
    std::vector<bool> restores() const;
    std::vector<QString> messages() const;
    void setCurrent(bool current);
    // Called (outside the lock, on the caller's thread) for every player
    // event and restore; set before the screen is built.
    std::function<void(int code, int value)> onEvent;
    std::function<void(bool busy)> onRestore;

private:
    mutable QMutex mutex_; // guards everything below
    std::vector<std::pair<int, int>> events_;
    std::vector<NowPlayingInfo> started_;
    int leaves_ = 0;
    std::vector<bool> restores_;
    std::vector<QString> messages_;
    bool current_ = false;
};
