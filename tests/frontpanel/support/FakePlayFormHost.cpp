#include "FakePlayFormHost.h"

#include <QMutexLocker>

void FakePlayFormHost::playerEvent(int code, int value)
{
    {
        QMutexLocker lock(&mutex_);
        events_.emplace_back(code, value);
    }
    if (onEvent)
        onEvent(code, value);
}

void FakePlayFormHost::playStarted(const NowPlayingInfo* info)
{
    QMutexLocker lock(&mutex_);
    events_.emplace_back(0, 0);
    if (info != nullptr)
        started_.push_back(*info);
}

void FakePlayFormHost::leavePlayForm()
{
    QMutexLocker lock(&mutex_);
    ++leaves_;
    current_ = false;
}

void FakePlayFormHost::restoreLastPlay(bool busy)
{
    {
        QMutexLocker lock(&mutex_);
        restores_.push_back(busy);
    }
    if (onRestore)
        onRestore(busy);
}

bool FakePlayFormHost::isCurrentScreen(const QWidget*)
{
    QMutexLocker lock(&mutex_);
    return current_;
}

void FakePlayFormHost::showMessage(const QString& title, const QString& text, int seconds)
{
    QMutexLocker lock(&mutex_);
    messages_.push_back(title + QStringLiteral("|") + text + QStringLiteral("|") + QString::number(seconds));
}

std::vector<std::pair<int, int>> FakePlayFormHost::events() const
{
    QMutexLocker lock(&mutex_);
    return events_;
}

int FakePlayFormHost::eventCount(int code, int value) const
{
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const auto& e : events_)
        n += e.first == code && e.second == value ? 1 : 0;
    return n;
}

std::vector<NowPlayingInfo> FakePlayFormHost::started() const
{
    QMutexLocker lock(&mutex_);
    return started_;
}

int FakePlayFormHost::leaves() const
{
    QMutexLocker lock(&mutex_);
    return leaves_;
}

std::vector<bool> FakePlayFormHost::restores() const
{
    QMutexLocker lock(&mutex_);
    return restores_;
}

std::vector<QString> FakePlayFormHost::messages() const
{
    QMutexLocker lock(&mutex_);
    return messages_;
}

void FakePlayFormHost::setCurrent(bool current)
{
    QMutexLocker lock(&mutex_);
    current_ = current;
}
